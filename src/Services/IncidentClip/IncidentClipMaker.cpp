/*
 * Cuts one movie, with its GPX route beside it, out of the recordings that overlap a span of
 * wall-clock time. Jobs queue under a mutex and a single background thread makes them in order of
 * arrival. Making one places the segments on the clock, turns their overlap with the span into
 * movie seconds for the joiner, then turns what the joiner took back into clock time for the
 * result and the route. Destruction cancels the work and waits for the thread.
 */
#include "Services/IncidentClip/IncidentClipMaker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Core/Logging/LogMacros.h"
#include "Platform/Media/GstClipJoiner.h"
#include "Platform/Media/GstMovieDurationReader.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Services/IncidentClip/RouteJoin.h"
#include "Services/Location/GpxTrack.h"

namespace trovix {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A segment of the span: where it lies in wall-clock time and how its movie maps onto it.
struct Placed {
    Record record;
    double start = 0;  // wall-clock seconds (since the reference date)
    double end = 0;
    double movieSecondsPerSecond = 1;  // below 1 for a time-lapse
};

}  // namespace

IncidentClipMaker::IncidentClipMaker(std::shared_ptr<ILogWriter> logger)
    : logger_(std::move(logger)) {
    // Started in the body, once the members are constructed, because run uses the queue, the mutex
    // and the logger at once.
    worker_ = std::thread([this] { run(); });
}

// Waits for the job under way, whose completion still runs on the worker; jobs not begun are
// completed here, on the destroying thread, with the error "cancelled".
IncidentClipMaker::~IncidentClipMaker() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that the worker cannot check its condition, miss the change and
        // then sleep through the notification.
        stopping_ = true;
        cancelled_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    worker_.join();
    for (auto& job : dropped) {
        if (job.completion) {
            IncidentClipResult result;
            result.error = "cancelled";
            job.completion(result);
        }
    }
}

void IncidentClipMaker::makeClip(std::vector<Record> segments, Date from, Date to,
                                 std::filesystem::path output, Completion completion) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(segments), from, to, std::move(output), std::move(completion)});
    }
    wake_.notify_one();
}

void IncidentClipMaker::run() {
    lowerThisThreadToBackground();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            // The job is moved out and the lock released before the clip is made, so makeClip
            // never waits for a clip, and a completion may queue another job without a deadlock.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const auto result =
            make(logger_, std::move(job.segments), job.from, job.to, job.output, cancelled_);
        if (job.completion) {
            job.completion(result);
        }
    }
}

IncidentClipResult IncidentClipMaker::make(const std::shared_ptr<ILogWriter>& logger,
                                           std::vector<Record> segments, Date from, Date to,
                                           const std::filesystem::path& output,
                                           const std::atomic<bool>& cancelled) {
    IncidentClipResult result;
    const double spanFrom = from.timeIntervalSinceReferenceDate;
    const double spanTo = to.timeIntervalSinceReferenceDate;
    // Negated so that an end that is not a number fails here too.
    if (!(spanTo > spanFrom)) {
        result.error = "the span is empty";
        TROVIX_LOG_ERROR(logger, "No clip " + output.filename().string() + ": " + result.error);
        return result;
    }
    // The order matters twice: an unmeasured segment borrows its end from the next one's start,
    // and the pieces are joined in this order.
    std::sort(segments.begin(), segments.end(),
              [](const Record& a, const Record& b) { return a.start < b.start; });
    const GstMovieDurationReader durations;
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Record& record = segments[i];
        Placed segment{record, record.start.timeIntervalSinceReferenceDate, 0, 1};
        // A segment not measured yet reaches the next one's start (the last: as far as it goes).
        segment.end = record.duration > 0 ? segment.start + record.duration
                      : i + 1 < segments.size()
                          ? segments[i + 1].start.timeIntervalSinceReferenceDate
                          : kInfinity;
        // A segment that only meets the span at an edge is left out. An unmeasured last one has an
        // infinite end, so it stays whenever it starts before the span ends.
        if (segment.end <= spanFrom || segment.start >= spanTo) {
            continue;
        }
        // A time-lapse: its own movie against its name's road time (exact for that file), or
        // the speed-up its track says when either is unknown.
        const TrackMarks marks = GpxTrack::marks(GpxTrack::fileFor(record.file));
        if (marks.timeLapse) {
            const double movie = record.duration > 0 ? durations.durationSeconds(record.file) : 0;
            if (movie > 0) {
                // A movie of 6 s for 60 s of road gives 0.1, as does a speed-up of 10 below; with
                // neither known the factor stays 1.
                segment.movieSecondsPerSecond = movie / record.duration;
            } else if (marks.speedUp > 0) {
                segment.movieSecondsPerSecond = 1 / marks.speedUp;
            }
        }
        placed.push_back(segment);
    }
    if (placed.empty()) {
        result.error = "no segment holds the span";
        TROVIX_LOG_ERROR(logger, "No clip " + output.filename().string() + ": " + result.error);
        return result;
    }

    std::vector<ClipPiece> pieces;
    for (const Placed& segment : placed) {
        ClipPiece piece;
        piece.file = segment.record.file;
        // For a span of 130 to 200, a segment from 100 to 160 is taken from second 30 and one from
        // 160 to 220 from its start up to second 40. A time-lapse at 0.1 would be taken from
        // second 3, and up to second 4.
        piece.from = std::max(0.0, spanFrom - segment.start) * segment.movieSecondsPerSecond;
        if (spanTo < segment.end) {
            piece.to = (spanTo - segment.start) * segment.movieSecondsPerSecond;
        }
        pieces.push_back(piece);
    }
    const ClipJoinResult joined = GstClipJoiner(logger).join(pieces, output, cancelled);
    if (!joined.ok) {
        result.error = joined.error;
        TROVIX_LOG_ERROR(logger, "No clip " + output.filename().string() + ": " + result.error);
        return result;
    }

    std::optional<double> shownFrom;
    double shownTo = spanFrom;
    std::vector<std::filesystem::path> tracks;
    for (std::size_t i = 0; i < joined.taken.size(); ++i) {
        const ClipPieceTaken& taken = joined.taken[i];
        if (taken.frames == 0) {
            continue;
        }
        // Holds because each placed segment gave exactly one piece, in the same order; leaving a
        // piece out above would pair the wrong segments.
        const Placed& segment = placed[i];
        if (!shownFrom) {
            // The mapping above in reverse: second 3 of a movie at 0.1 that starts at 100 is 130
            // on the clock.
            shownFrom = segment.start + taken.from / segment.movieSecondsPerSecond;
        }
        shownTo = segment.start + taken.to / segment.movieSecondsPerSecond;
        result.segments.push_back(segment.record.file);
        tracks.push_back(GpxTrack::fileFor(segment.record.file));
    }
    result.ok = true;
    result.clip = output;
    result.from = Date{shownFrom.value_or(spanFrom)};
    result.to = Date{shownTo};
    result.duration = joined.duration;
    result.withSound = joined.withSound;

    // A millisecond either side: the span's ends are sums of movie and wall seconds, and a fix
    // taken at the very end must not be lost to their rounding.
    const JoinedRoute route =
        joinRoutes(tracks, Date{result.from.timeIntervalSinceReferenceDate - 1e-3},
                   Date{result.to.timeIntervalSinceReferenceDate + 1e-3});
    const auto track = GpxTrack::fileFor(output);
    if (route.anyTrack) {
        // The clip is already made by now, so a route that cannot be written only costs a warning
        // and leaves the result's track unset.
        if (GpxTrack::write(track, route.points, route.waypoints, route.timeLapse)) {
            result.track = track;
        } else {
            TROVIX_LOG_WARNING(
                logger, "The route of " + output.filename().string() + " could not be written");
        }
    } else {
        std::error_code ignored;
        std::filesystem::remove(track, ignored);  // an older clip's of that name
    }
    char figures[160];
    // A clip that begins after the span does is logged as starting 0.000 s before it.
    std::snprintf(figures, sizeof figures,
                  "%.3f s from %zu segments, starting %.3f s before the span", result.duration,
                  result.segments.size(),
                  std::max(0.0, spanFrom - result.from.timeIntervalSinceReferenceDate));
    TROVIX_LOG_INFO(logger, "Made the clip " + output.filename().string() + ": " + figures);
    return result;
}

}  // namespace trovix
