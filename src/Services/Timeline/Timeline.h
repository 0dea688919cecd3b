#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Services/RecordsManager/Record.h"
#include "Services/Timeline/TimelineJournal.h"

namespace trovix {

// Why the road was not recorded for a while.
enum class GapCause {
    unknown,     // nothing was known then (recorded before the journal, or the journal is lost)
    powerCut,    // recording began again with no end said: the power went, or the process died
    cameraLost,  // the camera delivered no frames
    storage,     // the video folder was full, missing or not writable
    parking,     // a switch into or out of parking mode
    stopped,     // the driver stopped recording: a plain break, not a loss
};

// Time between one segment's end (start + duration) and the next one's start.
struct Gap {
    Date from;
    Date to;
    GapCause cause = GapCause::unknown;

    double seconds() const {
        return to.timeIntervalSinceReferenceDate - from.timeIntervalSinceReferenceDate;
    }
    bool operator==(const Gap&) const = default;
};

// The gaps between recorded segments, with their causes told by the timeline's events.
class Timeline {
public:
    // A boundary between two segments loses about a frame (33 ms at 30 frames a second) and the
    // next name is taken a moment before its first frame; a time-lapse holds a frame a second.
    // Two seconds is above all of these and below any loss a driver would care about.
    static constexpr double kGapThreshold = 2.0;
    // An event said this long before a segment's end still tells the gap after it: the end is
    // the last frame's time, a driver's stop is said just before the file is finished.
    static constexpr double kEventLead = 2.0;

    // The gaps between `records` (any lists, any order), newest first: those the recorder lived
    // through, that is with an event of the timeline in them. Segments recorded before there
    // was a timeline list as they always did, and the hole a deleted segment leaves is not
    // footage lost.
    static std::vector<Gap> gaps(std::vector<Record> records,
                                 const std::vector<TimelineEvent>& events);
    // The gap just before `record`, from the end of the latest of `others` that started before
    // it (`record` itself among them is passed over); as `gaps`, only one the recorder lived
    // through.
    static std::optional<Gap> gapBefore(const Record& record, const std::vector<Record>& others,
                                        const std::vector<TimelineEvent>& events);
    // What the first event said between the two times (a little before the first).
    static GapCause causeOf(Date from, Date to, const std::vector<TimelineEvent>& events);

    // "power-cut", as `/api/records` names it.
    static const char* key(GapCause cause);
    // "power cut", as the log and the lists say it.
    static const char* words(GapCause cause);
    // "25 s", "3 min 20 s", "2 h 5 min".
    static std::string lengthText(double seconds);
    // "18:00:47 – 18:01:12 · 25 s not recorded · power cut"; a driver's stop reads
    // "… · 25 s, stopped": a break, not a loss.
    static std::string text(const Gap& gap, const std::function<std::string(Date)>& timeText);
    // The same in the words a string table gives for the keys "RecordsList__GapNotRecorded",
    // "RecordsList__GapStopped" and "RecordsList__GapCause_" + `key(cause)`.
    using Words = std::function<std::string(const std::string& key)>;
    static std::string text(const Gap& gap, const std::function<std::string(Date)>& timeText,
                            const Words& words);
    // "41 of 60 frames" for a segment that lost more than the frame a boundary may take; none
    // for one that holds what the capture clock says it should.
    static std::optional<std::string> lostFramesText(const SegmentFrames& frames);
    // "18:00:47" in the machine's own time zone, for the log.
    static std::string localTimeText(Date date);
};

}  // namespace trovix
