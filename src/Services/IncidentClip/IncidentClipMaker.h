#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Clock/WallClock.h"
#include "Services/Incidents/Incident.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

struct IncidentClipResult {
    bool ok = false;
    std::string error;  // why there is no clip, for the log and the driver
    std::filesystem::path clip;
    std::filesystem::path track;  // the joined route beside the clip; empty when none was kept
    // The wall-clock time the clip shows: the span asked for, its start moved back to a key
    // frame (at most the recorder's key-frame interval, a second), its end cut where the last
    // segment ends when the span goes further.
    Date from;
    Date to;
    double duration = 0;  // seconds of the clip's picture
    bool withSound = false;
    std::vector<std::filesystem::path> segments;  // the ones it was joined from, oldest first
};

// Makes the one clip of an incident: the span [from, to] of wall-clock time, taken from the
// segments it touches, as a single MP4 (H.264 and AAC copied, never coded again) with its index
// first, and its route as one GPX beside it ("<clip name>.gpx"), joined from the segments'
// tracks.
//
// A segment covers [start, start + duration] of wall-clock time (its name's). A time-lapse
// segment (its track says so) holds that road time in a shorter movie: a moment of the road
// maps onto the movie in proportion, so that a span of the road gives the pictures taken in it.
//
// Clips are made one at a time on a thread of the maker's own at the background priority; the
// frame path never waits for them.
class IncidentClipMaker {
public:
    using Completion = std::function<void(const IncidentClipResult&)>;

    static constexpr double kDefaultSecondsBefore = Incident::kDefaultSpanSeconds;
    static constexpr double kDefaultSecondsAfter = Incident::kDefaultSpanSeconds;

    explicit IncidentClipMaker(std::shared_ptr<ILogWriter> logger);
    // A clip being made is abandoned (nothing is left of it) and those waiting are dropped,
    // each completed as cancelled.
    ~IncidentClipMaker();
    IncidentClipMaker(const IncidentClipMaker&) = delete;
    IncidentClipMaker& operator=(const IncidentClipMaker&) = delete;

    // Queues the clip; `completion` is called on the maker's thread once it is made or failed.
    // An existing file at `output` is replaced only by a whole clip.
    void makeClip(std::vector<Record> segments, Date from, Date to, std::filesystem::path output,
                  Completion completion);

    // The work itself, on the calling thread (at its priority).
    static IncidentClipResult make(const std::shared_ptr<ILogWriter>& logger,
                                   std::vector<Record> segments, Date from, Date to,
                                   const std::filesystem::path& output,
                                   const std::atomic<bool>& cancelled);

private:
    struct Job {
        std::vector<Record> segments;
        Date from;
        Date to;
        std::filesystem::path output;
        Completion completion;
    };
    void run();

    std::shared_ptr<ILogWriter> logger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

}  // namespace trovix
