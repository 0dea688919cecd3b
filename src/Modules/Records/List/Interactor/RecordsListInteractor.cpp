/*
 * Builds the rows of the records list and answers questions about a row by its index path.
 * loadRecords joins the incidents, the temporary and the saved records with the gaps between them,
 * sends the texts to the output and keeps matching tables: the records of each section, the record
 * index behind each row, and the segments of each incident. The other row methods resolve their
 * path through recordAt, so a path is good only for the latest load. deleteRecord loads again
 * after its change to keep tables and screen in step.
 */
#include "Modules/Records/List/Interactor/RecordsListInteractor.h"

#include <unistd.h>

#include <algorithm>

#include "Core/Localization/StringTable.h"
#include "Services/FleetUpload/FleetText.h"
#include "Services/Incidents/IncidentText.h"
#include "Services/Location/GpxTrack.h"
#include "Services/Timeline/Timeline.h"
#include "Utils/Formatting/MinutesAndSeconds.h"

namespace trovix {

namespace {

// A segment whose file is gone or cannot be opened still shows, marked, so the driver sees why
// it will not play.
bool isReadable(const Record& record) {
    return ::access(record.file.c_str(), R_OK) == 0;
}

}  // namespace

// The gaps between all segments, saved ones too: a segment saved out of the loop leaves none.
std::vector<Gap> RecordsListInteractor::timelineGaps(
    const std::vector<TimelineEvent>& events) const {
    // A copy, because the saved records are appended to it and the manager's own list must stay as
    // it is.
    std::vector<Record> all = recordsManager_->tempRecords();
    const auto& saved = recordsManager_->records();
    all.insert(all.end(), saved.begin(), saved.end());
    return Timeline::gaps(std::move(all), events);
}

RecordsListData::RowItem RecordsListInteractor::gapRow(const Gap& gap) const {
    const auto time = [this](Date date) {
        return timeFormatter_ ? timeFormatter_->string(date) : Timeline::localTimeText(date);
    };
    using Kind = RecordsListData::RowItem::Kind;
    const auto strings = StringTable::main();
    // Only a gap caused by stopping becomes a pause; any other cause marks the row as a loss.
    return {Timeline::text(gap, time,
                           [&strings](const std::string& key) { return strings->localized(key); }),
            std::string(), gap.cause == GapCause::stopped ? Kind::pause : Kind::loss};
}

// Sections come in the order incidents, temporary, saved, and an empty one is left out, so a
// section's number depends on what there is to show.
void RecordsListInteractor::loadRecords() {
    const auto strings = StringTable::main();
    // Points at the manager's own lists, which lets the loop below recognise the temporary one by
    // its address.
    const std::pair<const char*, const std::vector<Record>*> candidates[] = {
        {"RecordsList__TemporarySegments", &recordsManager_->tempRecords()},
        {"RecordsList__SavedSegments", &recordsManager_->records()},
    };
    // The timeline lies beside the loop, where every new segment's name is made.
    const auto timeline =
        TimelineJournal::in(recordsManager_->makeTempRecordURL().parent_path()).read();
    const std::vector<Gap> gaps = timelineGaps(timeline.events);
    // One flag for each gap, shared by both lists, so a gap placed among the temporary records
    // isn't repeated among the saved ones.
    std::vector<bool> placed(gaps.size(), false);
    RecordsListData data;
    std::vector<std::vector<Record>> incidentSegments;
    std::vector<std::vector<Record>> shown;
    std::vector<std::vector<std::optional<std::size_t>>> rowRecords;
    // The kept moments come first: after an accident they are what is looked for.
    if (const auto incidents = recordsManager_->incidents(); !incidents.empty()) {
        std::vector<RecordsListData::RowItem> rows;
        std::vector<Record> opened;
        std::vector<std::optional<std::size_t>> rowRecord;
        incidentSegments.clear();
        const auto& saved = recordsManager_->records();
        for (const Incident& incident : incidents) {
            const auto first = incident.firstKept();
            // An incident can be opened only while its first kept file is among the saved records.
            // Otherwise its row is still listed but opens nothing.
            const auto record =
                std::find_if(saved.begin(), saved.end(), [&](const Record& candidate) {
                    return first && candidate.file.filename() == *first;
                });
            std::string subtitle = incidentReasonText(incident, *strings);
            // Whether it is safe off the car, where the car belongs to a fleet.
            for (const std::string& part :
                 {incidentPlaceText(incident), incidentKeptText(incident, *strings),
                  incidentOfficeText(recordsManager_->incidentsFolder(), incident.id, *strings)}) {
                // Parts without text are skipped so that no separator is left dangling.
                if (!part.empty()) {
                    subtitle += " \u00B7 " + part;
                }
            }
            RecordsListData::RowItem row{
                dateFormatter_ ? dateFormatter_->string(incident.moment) : std::string(), subtitle,
                RecordsListData::RowItem::Kind::incident};
            std::string words = strings->localized("RecordsList__IncidentRow");
            for (const auto& [mark, value] :
                 {std::pair{"%1", row.title}, std::pair{"%2", subtitle}}) {
                // A translation that lacks a mark is left as it is, and only the first occurrence
                // of each mark is filled.
                if (const auto at = words.find(mark); at != std::string::npos) {
                    words.replace(at, 2, value);
                }
            }
            row.accessibleName = words;
            std::vector<Record> kept;
            for (const Record& candidate : saved) {  // newest first, as the saved list runs
                // Running over the saved records on the outside gives the result their order and
                // not the incident's. Kept segments whose file is no longer saved drop out.
                for (const IncidentSegment& segment : incident.segments) {
                    if (segment.state == IncidentSegment::State::kept &&
                        candidate.file.filename() == segment.file) {
                        kept.push_back(candidate);
                    }
                }
            }
            // Added for each incident, even when empty, so that the index equals the row number;
            // selectRecord relies on that.
            incidentSegments.push_back(std::move(kept));
            if (record != saved.end()) {
                row.picture = record->file.string();
                // Rows that open nothing take no place in `opened`, so the two counts drift apart:
                // of three incidents with the second one missing, the rows map to 0, none and 1.
                rowRecord.push_back(opened.size());
                opened.push_back(*record);
            } else {
                row.opens = false;
                rowRecord.push_back(std::nullopt);
            }
            rows.push_back(std::move(row));
        }
        data.items.emplace_back(strings->localized("RecordsList__Incidents"), std::move(rows));
        shown.push_back(std::move(opened));
        rowRecords.push_back(std::move(rowRecord));
    }
    for (const auto& [titleKey, records] : candidates) {
        if (records->empty()) {
            continue;
        }
        std::vector<RecordsListData::RowItem> rows;
        std::vector<std::optional<std::size_t>> rowRecord;
        rows.reserve(records->size());
        // The row above, which is the newer one as the lists run newest first. It is null for the
        // first record, so no gap is placed above that.
        const Record* newer = nullptr;
        for (const Record& record : *records) {
            // A gap shows once, between the two rows of a list it lies between.
            for (std::size_t index = 0; newer != nullptr && index < gaps.size(); ++index) {
                // With records starting at 10:10 and 10:00, a gap from 10:05 to 10:10 fits: it
                // ends no later than the newer one starts and begins no earlier than the older one
                // does. It is pushed before the older record's row and so lands between the two.
                if (!placed[index] && gaps[index].to <= newer->start &&
                    gaps[index].from >= record.start) {
                    placed[index] = true;
                    rows.push_back(gapRow(gaps[index]));
                    rowRecord.push_back(std::nullopt);
                }
            }
            newer = &record;
            // The index in the list, not the row number, since gap rows lie in between: two
            // records with a gap give 0, none and 1.
            rowRecord.push_back(static_cast<std::size_t>(&record - records->data()));
            std::string subtitle = minutesAndSecondsText(record.duration);
            // An unreadable file gets this note alone; track marks and lost frames are looked up
            // only for files that can be read.
            if (!isReadable(record)) {
                subtitle += " \u00B7 " + strings->localized("RecordsList__Unreadable");
            } else {
                const TrackMarks marks = GpxTrack::marks(GpxTrack::fileFor(record.file));
                if (marks.timeLapse) {
                    subtitle += " \u00B7 " + strings->localized("RecordsList__TimeLapse");
                }
                if (marks.impact) {
                    subtitle += " \u00B7 " + strings->localized("RecordsList__Impact");
                }
                const auto frames = timeline.frames.find(record.file.filename().string());
                if (frames != timeline.frames.end()) {
                    if (const auto lost = Timeline::lostFramesText(frames->second)) {
                        subtitle += " \u00B7 " + *lost;
                    }
                }
            }
            rows.push_back({dateFormatter_ ? dateFormatter_->string(record.start) : std::string(),
                            std::move(subtitle)});
        }
        std::string title = strings->localized(titleKey);
        if (records == &recordsManager_->tempRecords()) {
            // The loop's reach in driving, as the storage screen says it too.
            double seconds = 0;
            for (const Record& record : *records) {
                // A negative duration counts as zero, so it can't shorten the total.
                seconds += std::max(0.0, record.duration);
            }
            std::string holds = strings->localized("RecordsList__LoopHolds");
            const auto placeholder = holds.find("%1");
            if (placeholder != std::string::npos) {
                holds.replace(placeholder, 2, drivingTimeText(seconds));
            }
            title += " \u00B7 " + holds;
        }
        data.items.emplace_back(std::move(title), std::move(rows));
        // A copy, so the rows keep matching what was shown even if the manager's lists change
        // before the next load.
        shown.push_back(*records);
        rowRecords.push_back(std::move(rowRecord));
    }
    // The tables are replaced before the output is told, so that it can already ask about the new
    // rows while it handles the call.
    showedRecords_ = std::move(shown);
    incidentSegments_ = std::move(incidentSegments);
    rowRecords_ = std::move(rowRecords);
    if (auto out = output.lock()) {
        out->didLoadRecords(data);
    }
}

// Null for a path out of range and for a row without a record. The pointer leads into
// showedRecords_ and is good only until the next load.
const Record* RecordsListInteractor::recordAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(showedRecords_.size())) {
        return nullptr;
    }
    const auto section = static_cast<std::size_t>(indexPath.section);
    const auto& rows = rowRecords_[section];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) {
        return nullptr;
    }
    const auto& record = rows[static_cast<std::size_t>(indexPath.row)];
    return record ? &showedRecords_[section][*record] : nullptr;  // a gap opens nothing
}

// Incidents, when there are any, are section 0, and incidentSegments_ is filled only then. Without
// them section 0 is an ordinary list, and the single record is opened.
void RecordsListInteractor::selectRecord(IndexPath indexPath) {
    const Record* record = recordAt(indexPath);
    auto out = output.lock();
    // An incident plays its own segments one after another, from its oldest.
    if (record && out && indexPath.section == 0 && !incidentSegments_.empty() &&
        indexPath.row < static_cast<int>(incidentSegments_.size())) {
        const auto& segments = incidentSegments_[static_cast<std::size_t>(indexPath.row)];
        if (!segments.empty()) {
            // The segments run newest first, so the last index is the oldest: with three of them
            // playing starts at 2.
            out->didSelectIncident(segments, segments.size() - 1);
            return;
        }
    }
    if (record && out) {
        out->didSelectRecord(*record);
    }
}

// False for a gap or a path out of range too, not only for a temporary record.
bool RecordsListInteractor::isSavedRecord(IndexPath indexPath) const {
    const Record* record = recordAt(indexPath);
    return record && !recordsManager_->isTempRecord(record->file);
}

// Empty for a row without a record, and when no date formatter is set.
std::string RecordsListInteractor::recordTitle(IndexPath indexPath) const {
    const Record* record = recordAt(indexPath);
    return record && dateFormatter_ ? dateFormatter_->string(record->start) : std::string();
}

std::filesystem::path RecordsListInteractor::recordFile(IndexPath indexPath) const {
    const Record* record = recordAt(indexPath);
    return record ? record->file : std::filesystem::path();
}

void RecordsListInteractor::deleteRecord(IndexPath indexPath) {
    const Record* found = recordAt(indexPath);
    if (!found) {
        return;
    }
    // A copy, because `found` leads into showedRecords_, which loadRecords replaces.
    const Record record = *found;
    // Asked before the deletion, so that the log entry tells which list the record was in.
    const bool isTemporary = recordsManager_->isTempRecord(record.file);
    recordsManager_->deleteRecord(record.file);
    loadRecords();
    // Read after the deletion, so the counts no longer include the record.
    analytics_->setSegmentCounts(recordsManager_->tempRecords().size(),
                                 recordsManager_->records().size());
    analytics_->logSegmentDelete(isTemporary);
}

}  // namespace trovix
