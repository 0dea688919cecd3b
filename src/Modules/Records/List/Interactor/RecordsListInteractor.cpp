/*
 * Turns the manager's temporary and saved records into titled rows, and acts on taps given as
 * index paths. loadRecords builds the display data and a matching copy of the records side by
 * side, which is how recordAt finds the record behind a row. Selecting passes that record to the
 * output; deleting goes through the manager, rebuilds the list and then updates the analytics.
 */
#include "Modules/Records/List/Interactor/RecordsListInteractor.h"

#include <unistd.h>

#include "Core/Localization/StringTable.h"
#include "Services/Location/GpxTrack.h"
#include "Utils/Formatting/MinutesAndSeconds.h"

namespace trovix {

namespace {

// A segment whose file is gone or cannot be opened still shows, marked, so the driver sees why
// it will not play.
bool isReadable(const Record& record) {
    return ::access(record.file.c_str(), R_OK) == 0;
}

}  // namespace

void RecordsListInteractor::loadRecords() {
    const auto strings = StringTable::main();
    const std::pair<const char*, const std::vector<Record>*> candidates[] = {
        {"RecordsList__TemporarySegments", &recordsManager_->tempRecords()},
        {"RecordsList__SavedSegments", &recordsManager_->records()},
    };
    RecordsListData data;
    std::vector<std::vector<Record>> shown;
    for (const auto& [titleKey, records] : candidates) {
        // Skipped in the rows and in the copy alike, so the section numbers agree: with only saved
        // segments, those are section 0.
        if (records->empty()) {
            continue;
        }
        std::vector<RecordsListData::RowItem> rows;
        rows.reserve(records->size());
        for (const Record& record : *records) {
            std::string subtitle = minutesAndSecondsText(record.duration);
            if (!isReadable(record)) {
                subtitle += " \u00B7 " + strings->localized("RecordsList__Unreadable");
            } else {
                // The marks come from the track file that goes with the record. Both can apply,
                // and then the time lapse is named first.
                const TrackMarks marks = GpxTrack::marks(GpxTrack::fileFor(record.file));
                if (marks.timeLapse) {
                    subtitle += " \u00B7 " + strings->localized("RecordsList__TimeLapse");
                }
                if (marks.impact) {
                    subtitle += " \u00B7 " + strings->localized("RecordsList__Impact");
                }
            }
            rows.push_back({dateFormatter_ ? dateFormatter_->string(record.start) : std::string(),
                            std::move(subtitle)});
        }
        data.items.emplace_back(strings->localized(titleKey), std::move(rows));
        shown.push_back(*records);
    }
    // Stored before the output is told, so a selection made in response already meets the new
    // records.
    showedRecords_ = std::move(shown);
    if (auto out = output.lock()) {
        out->didLoadRecords(data);
    }
}

const Record* RecordsListInteractor::recordAt(IndexPath indexPath) const {
    // Negative or outdated index paths give null. The sizes are cast to int because comparing a
    // negative int with a size_t would turn it into a huge number.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(showedRecords_.size())) {
        return nullptr;
    }
    const auto& section = showedRecords_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(section.size())) {
        return nullptr;
    }
    // Points into showedRecords_ and is valid only until the next loadRecords.
    return &section[static_cast<std::size_t>(indexPath.row)];
}

void RecordsListInteractor::selectRecord(IndexPath indexPath) {
    const Record* record = recordAt(indexPath);
    auto out = output.lock();
    if (record && out) {
        out->didSelectRecord(*record);
    }
}

void RecordsListInteractor::deleteRecord(IndexPath indexPath) {
    const Record* found = recordAt(indexPath);
    if (!found) {
        return;
    }
    // A copy, because found points into showedRecords_, which a reload replaces.
    const Record record = *found;
    // Asked before the deletion, while the manager still holds the record; the log call at the end
    // needs the answer.
    const bool isTemporary = recordsManager_->isTempRecord(record.file);
    recordsManager_->deleteRecord(record.file);
    loadRecords();
    analytics_->setSegmentCounts(recordsManager_->tempRecords().size(),
                                 recordsManager_->records().size());
    analytics_->logSegmentDelete(isTemporary);
}

}  // namespace trovix
