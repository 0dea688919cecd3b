/*
 * Changes how many seconds around an incident's moment its clip covers and asks for the clip
 * again. The work is done on a copy of the incident: its span is clamped, and recordings
 * overlapping the span join its segment list, temporary ones being saved first. The clip is
 * requested, from the kept recordings in order of start, only once the records manager has stored
 * that copy.
 */
#include "Services/IncidentClip/ClipSpan.h"

#include <algorithm>

namespace trovix {
namespace {

// Segments follow each other within a few milliseconds; a key frame's second more is a clip
// that still starts where it was asked to.
constexpr double kCoveredWithin = 1.0;

// Both ends are exclusive: a recording of 60 s starting at 100 ends at 160 and does not touch a
// span that begins at 160.
bool touches(const Record& record, double from, double to) {
    const double start = record.start.timeIntervalSinceReferenceDate;
    return start < to && start + record.duration > from;
}

bool named(const Incident& incident, const Record& record) {
    return std::any_of(incident.segments.begin(), incident.segments.end(),
                       [&](const IncidentSegment& segment) {
                           return sameSegment(segment.file, record.file.filename().string());
                       });
}

}  // namespace

ClipSpanChange changeClipSpan(IRecordsManager& records, IIncidentClips& clips,
                              const std::string& id, int secondsBefore, int secondsAfter) {
    ClipSpanChange change;
    const auto incidents = records.incidents();
    const auto found = std::find_if(incidents.begin(), incidents.end(),
                                    [&](const Incident& incident) { return incident.id == id; });
    if (found == incidents.end()) {
        return change;
    }
    Incident incident = *found;
    incident.secondsBefore =
        std::clamp(secondsBefore, Incident::kShortestSpanSeconds, Incident::kLongestSpanSeconds);
    incident.secondsAfter =
        std::clamp(secondsAfter, Incident::kShortestSpanSeconds, Incident::kLongestSpanSeconds);
    const double moment = incident.moment.timeIntervalSinceReferenceDate;
    const double from = moment - incident.secondsBefore;
    const double to = moment + incident.secondsAfter;

    // Copied first: saving changes the lists.
    const std::vector<Record> temporary = records.tempRecords();
    for (const Record& record : temporary) {
        if (touches(record, from, to) && !named(incident, record)) {
            // The segment takes its name from the record that save returned, not from the
            // temporary one.
            const Record saved = records.save(record);
            incident.segments.push_back(
                {saved.file.filename().string(), IncidentSegment::State::kept});
        }
    }
    for (const Record& record : records.records()) {
        if (touches(record, from, to) && !named(incident, record)) {
            incident.segments.push_back(
                {record.file.filename().string(), IncidentSegment::State::kept});
        }
    }
    std::stable_sort(incident.segments.begin(), incident.segments.end(),
                     [](const IncidentSegment& a, const IncidentSegment& b) {
                         const auto first = Record::fromFile(a.file);
                         const auto second = Record::fromFile(b.file);
                         return first && second && first->start < second->start;
                     });

    // Segments named earlier stay in even when a shorter span no longer reaches them; those
    // without a record drop out here but stay named in the incident.
    std::vector<Record> kept;
    for (const Record& record : records.records()) {
        for (const IncidentSegment& segment : incident.segments) {
            if (segment.state == IncidentSegment::State::kept &&
                sameSegment(record.file.filename().string(), segment.file)) {
                kept.push_back(record);
            }
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const Record& a, const Record& b) { return a.start < b.start; });
    // The ends start out swapped so that the first touching record sets both; with none, a span
    // longer than two seconds is short on both sides. For a span of 990 to 1020 and one record
    // from 995 to 1055, 995 is past 991, so it is short before, while 1055 is not under 1019.
    double coveredFrom = to;
    double coveredTo = from;
    for (const Record& record : kept) {
        if (touches(record, from, to)) {
            coveredFrom = std::min(coveredFrom, record.start.timeIntervalSinceReferenceDate);
            coveredTo =
                std::max(coveredTo, record.start.timeIntervalSinceReferenceDate + record.duration);
        }
    }
    change.shortBefore = coveredFrom > from + kCoveredWithin;
    change.shortAfter = coveredTo < to - kCoveredWithin;
    // The incident is stored even when no recording is left for a clip, and the two flags above
    // are returned either way.
    if (!records.keepIncident(incident) || kept.empty()) {
        return change;
    }
    clips.clipIncident(incident, kept);
    change.remade = true;
    return change;
}

}  // namespace trovix
