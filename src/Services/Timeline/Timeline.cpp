/*
 * Finds the stretches between recorded segments that nothing covers, works out why recording
 * paused there, and words the result for display. A pause counts as a gap only when it exceeds the
 * threshold and some event falls in its window; the same events then decide the cause. One path
 * lists the gaps in a whole set of records, another looks only at the pause before a single
 * record. The text functions turn a gap into a line, taking time formatting and wording from the
 * caller. Nothing is kept between calls.
 */
#include "Services/Timeline/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace trovix {
namespace {

// A negative duration counts as zero, so a segment never ends before it starts.
double endOf(const Record& record) {
    return record.start.timeIntervalSinceReferenceDate + std::max(0.0, record.duration);
}

// An event from a little before the gap's start to its end: what `causeOf` reads.
bool livedThrough(Date from, Date to, const std::vector<TimelineEvent>& events) {
    // This window must match the one in `causeOf`, both ends included; otherwise a gap could be
    // accepted on an event that the cause then ignores.
    const double earliest = from.timeIntervalSinceReferenceDate - Timeline::kEventLead;
    return std::any_of(events.begin(), events.end(), [&](const TimelineEvent& event) {
        return event.time.timeIntervalSinceReferenceDate >= earliest && event.time <= to;
    });
}

}  // namespace

// The earliest event that names a cause wins, and later ones are not looked at. A recording event
// only sets a flag, so recording at second 10 followed by a stop at 12 gives `stopped`, while
// recording alone gives `powerCut`. No events at all give `unknown`.
GapCause Timeline::causeOf(Date from, Date to, const std::vector<TimelineEvent>& events) {
    const double earliest = from.timeIntervalSinceReferenceDate - kEventLead;
    std::vector<TimelineEvent> inside;
    for (const TimelineEvent& event : events) {
        const double at = event.time.timeIntervalSinceReferenceDate;
        if (at >= earliest && at <= to.timeIntervalSinceReferenceDate) {
            inside.push_back(event);
        }
    }
    // Events may arrive in any order. Those with equal times keep the order given, which then
    // decides between two causes.
    std::stable_sort(
        inside.begin(), inside.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) { return a.time < b.time; });
    bool begunAgain = false;
    for (const TimelineEvent& event : inside) {
        switch (event.kind) {
            case TimelineEvent::Kind::recording:
                begunAgain = true;
                break;
            case TimelineEvent::Kind::stop:
                return GapCause::stopped;
            case TimelineEvent::Kind::cameraLost:
                return GapCause::cameraLost;
            case TimelineEvent::Kind::storage:
                return GapCause::storage;
            case TimelineEvent::Kind::parking:
                return GapCause::parking;
        }
    }
    // Recording began again and nothing said why it had ended: the recorder did not live to.
    return begunAgain ? GapCause::powerCut : GapCause::unknown;
}

// The previous record is the one with the latest start strictly before this one, so records
// sharing its start are passed over. Without such a record there is no gap, and a pause exactly as
// long as the threshold is not one either.
std::optional<Gap> Timeline::gapBefore(const Record& record, const std::vector<Record>& others,
                                       const std::vector<TimelineEvent>& events) {
    const Record* previous = nullptr;
    for (const Record& other : others) {
        if (other == record || other.start >= record.start) {
            continue;
        }
        if (previous == nullptr || other.start > previous->start) {
            previous = &other;
        }
    }
    if (previous == nullptr) {
        return std::nullopt;
    }
    const Date from{endOf(*previous)};
    if (record.start.timeIntervalSinceReferenceDate - from.timeIntervalSinceReferenceDate <=
            kGapThreshold ||
        !livedThrough(from, record.start, events)) {
        return std::nullopt;
    }
    return Gap{from, record.start, causeOf(from, record.start, events)};
}

// Takes its own copy of the records because it sorts them, oldest first; the gaps are returned
// newest first.
std::vector<Gap> Timeline::gaps(std::vector<Record> records,
                                const std::vector<TimelineEvent>& events) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.start < b.start; });
    std::vector<Gap> found;
    // Segments may overlap (a clock set back): a gap is measured from the latest end so far.
    std::optional<double> latestEnd;
    for (const Record& record : records) {
        const double start = record.start.timeIntervalSinceReferenceDate;
        if (latestEnd && start - *latestEnd > kGapThreshold &&
            livedThrough(Date{*latestEnd}, record.start, events)) {
            found.push_back(
                {Date{*latestEnd}, record.start, causeOf(Date{*latestEnd}, record.start, events)});
        }
        // The end never moves back: after segments covering 0 to 60 and 10 to 20, the next pause
        // is measured from 60, not 20.
        latestEnd = std::max(latestEnd.value_or(endOf(record)), endOf(record));
    }
    std::reverse(found.begin(), found.end());
    return found;
}

// These strings also complete the "RecordsList__GapCause_" keys used in `text`, so changing one
// changes the key that a caller's word lookup receives.
const char* Timeline::key(GapCause cause) {
    switch (cause) {
        case GapCause::powerCut:
            return "power-cut";
        case GapCause::cameraLost:
            return "camera-lost";
        case GapCause::storage:
            return "storage";
        case GapCause::parking:
            return "parking";
        case GapCause::stopped:
            return "stopped";
        case GapCause::unknown:
            // Leaving the switch here lets the final return also serve a value outside the
            // enumerators.
            break;
    }
    return "unknown";
}

const char* Timeline::words(GapCause cause) {
    switch (cause) {
        case GapCause::powerCut:
            return "power cut";
        case GapCause::cameraLost:
            return "camera lost";
        case GapCause::storage:
            return "storage full or missing";
        case GapCause::parking:
            return "parking switch";
        case GapCause::stopped:
            return "stopped";
        case GapCause::unknown:
            break;
    }
    return "cause unknown";
}

// Rounding comes before the unit is chosen, so 59.6 reads "1 min 0 s" and never "60 s". From an
// hour up the seconds are dropped: 3725 gives "1 h 2 min". Negative lengths read "0 s".
std::string Timeline::lengthText(double seconds) {
    const long long whole = std::llround(std::max(0.0, seconds));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld h %lld min", whole / 3600, whole % 3600 / 60);
    }
    return text;
}

std::string Timeline::text(const Gap& gap, const std::function<std::string(Date)>& timeText) {
    // The built-in English wording; a key it does not know comes back unchanged.
    return text(gap, timeText, [](const std::string& key) -> std::string {
        if (key == "RecordsList__GapNotRecorded") {
            return "not recorded";
        }
        if (key == "RecordsList__GapStopped") {
            return "stopped";
        }
        for (const GapCause cause : {GapCause::powerCut, GapCause::cameraLost, GapCause::storage,
                                     GapCause::parking, GapCause::stopped, GapCause::unknown}) {
            if (key == std::string("RecordsList__GapCause_") + Timeline::key(cause)) {
                return words(cause);
            }
        }
        return key;
    });
}

std::string Timeline::text(const Gap& gap, const std::function<std::string(Date)>& timeText,
                           const Words& words) {
    const std::string span = timeText(gap.from) + " \u2013 " + timeText(gap.to) + " \u00B7 ";
    // A deliberate stop gets the shorter form, as in "1 min 15 s, stopped"; other causes read "1
    // min 15 s not recorded · power cut".
    if (gap.cause == GapCause::stopped) {
        return span + lengthText(gap.seconds()) + ", " + words("RecordsList__GapStopped");
    }
    return span + lengthText(gap.seconds()) + " " + words("RecordsList__GapNotRecorded") +
           " \u00B7 " + words(std::string("RecordsList__GapCause_") + key(gap.cause));
}

std::optional<std::string> Timeline::lostFramesText(const SegmentFrames& frames) {
    // One missing frame is tolerated: 1799 of 1800 gives nothing, 1798 gives "1798 of 1800
    // frames".
    if (frames.written + 1 >= frames.expected) {
        return std::nullopt;
    }
    return std::to_string(frames.written) + " of " + std::to_string(frames.expected) + " frames";
}

std::string Timeline::localTimeText(Date date) {
    // The date is shifted to the Unix epoch, then floored, so a fraction of a second never rounds
    // up to the next one and times before 1970 also go down.
    const auto unix = static_cast<std::time_t>(
        std::floor(date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds));
    std::tm local{};
    localtime_r(&unix, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace trovix
