#include "Engine/SegmentLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Core/Logging/LogMacros.h"
#include "Engine/RecordingUseCase.h"
#include "Services/Timeline/Timeline.h"
#include "Utils/Settings/RecordingSettingRanges.h"

namespace trovix {

SegmentLoop::SegmentLoop(Services services, TrackSource track)
    : services_(std::move(services)), track_(std::move(track)) {}

std::filesystem::path SegmentLoop::folder() const {
    return services_.storageProvider->tempRecordsDirectory();
}

std::filesystem::path SegmentLoop::makeSegmentFile() const {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::makeSegmentFile");
    return services_.recordsManager->makeTempRecordURL();
}

std::int64_t SegmentLoop::segmentBytes() const {
    const VideoConfiguration video = services_.recordingSettings->videoConfiguration();
    constexpr double kAudioBitsPerSecond = 64000;
    return static_cast<std::int64_t>((static_cast<double>(video.bitRate()) + kAudioBitsPerSecond) /
                                     8.0 * video.segmentLength);
}

std::int64_t SegmentLoop::roomWanted(const Ahead& ahead) const {
    const std::int64_t segment = segmentBytes();
    std::int64_t openRest = 0;
    if (ahead.openSegment) {
        const auto written = services_.storageProvider->fileSize(*ahead.openSegment).value_or(0);
        openRest = std::max<std::int64_t>(0, segment - written);
    }
    return IDeviceStorageProvider::kMinimumFreeSpace + kLogAllowance + openRest + segment;
}

void SegmentLoop::logOnce(LogLevel level, const std::string& message) {
    if (message != lastRoomMessage_) {
        lastRoomMessage_ = message;
        TROVIX_LOG_IN(services_.logger, level, "makeRoomForNextSegment()", message);
    }
}

SegmentLoop::Room SegmentLoop::makeRoomForNextSegment() {
    return makeRoomForNextSegment(Ahead{});
}

// A loop recorder never stops for a full disk while older loop footage can make room: the
// newest minutes are the ones that matter. Saved segments are never touched, and nothing is
// deleted that cannot help: a disk filled by something else keeps the loop whole, whatever its
// size (on a small card the whole loop may be less than one segment and the minimum).
SegmentLoop::Room SegmentLoop::makeRoomForNextSegment(const Ahead& ahead) {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::makeRoomForNextSegment");
    const auto& storage = *services_.storageProvider;
    // Never made again elsewhere: a folder that went away went with its drive, and recording
    // onto whatever lies under the mount point is writing where the driver did not ask.
    // (A file where the folder should be is another matter: nothing can be written, and the
    // writer says so.)
    if (!storage.isFolder(folder()) && !storage.exists(folder())) {
        if (!storage.isWritable(folder())) {
            logOnce(LogLevel::error, "The video folder " + folder().string() +
                                         " cannot be written (read-only or locked): nothing "
                                         "is recorded until it can be");
            return Room::notWritable;
        }
        logOnce(LogLevel::error, "The video folder " + folder().string() +
                                     " is missing (a drive taken out?): nothing is recorded "
                                     "until it is back");
        return Room::unavailable;
    }
    auto free = storage.freeSpace();
    if (!free) {
        logOnce(LogLevel::error, "Free space on " + folder().string() +
                                     " cannot be read: nothing is deleted or recorded there");
        return Room::unavailable;
    }
    const std::int64_t wanted = roomWanted(ahead);
    auto& records = *services_.recordsManager;
    if (*free < wanted) {
        // Oldest first; the newest is the segment just finished, whose minutes matter most.
        std::vector<std::pair<Record, std::int64_t>> givable;
        std::int64_t canGive = 0;
        const auto& loop = records.tempRecords();
        for (std::size_t index = loop.size(); index > 1; --index) {
            const Record& record = loop[index - 1];
            if (ahead.openSegment && record.file == *ahead.openSegment) {
                continue;
            }
            const std::int64_t size = storage.fileSize(record.file).value_or(0);
            givable.emplace_back(record, size);
            canGive += size;
        }
        if (const int error = storage.writeCheck(); error != 0 && error != ENOSPC) {
            // A card that refuses writes gains nothing from losing footage.
            logOnce(LogLevel::error, "The video folder " + folder().string() + " refuses writes (" +
                                         std::strerror(error) + "): nothing deleted");
            return Room::notWritable;
        }
        if (*free + canGive < wanted) {
            logOnce(LogLevel::warning, "The loop cannot make room (free " + std::to_string(*free) +
                                           " bytes, the loop could give " +
                                           std::to_string(canGive) + ", wanted " +
                                           std::to_string(wanted) + "): nothing deleted");
        }
        for (const auto& [oldest, size] : givable) {
            if (*free >= wanted || *free + canGive < wanted || deletingHeld_) {
                break;
            }
            records.deleteRecord(oldest.file);
            canGive -= size;
            TROVIX_LOG_IN(services_.logger, LogLevel::info, "makeRoomForNextSegment()",
                          "Deleted the oldest temporary segment " +
                              oldest.file.filename().string() + " to make room (free " +
                              std::to_string(*free) + " bytes, wanted " + std::to_string(wanted) +
                              ")");
            reportCounts();
            const auto before = *free;
            free = storage.freeSpace();
            if (!free) {
                return Room::unavailable;
            }
            // What was deleted did not come back as free space (another program writing takes
            // it, or the file is still open somewhere): the rest of the loop would go the same
            // way, for nothing.
            if (*free < wanted && (*free - before < size / 2 || *free + canGive < wanted)) {
                TROVIX_LOG_IN(services_.logger, LogLevel::warning, "makeRoomForNextSegment()",
                              "Deleting gave " + std::to_string(*free - before) + " of " +
                                  std::to_string(size) + " bytes (free " + std::to_string(*free) +
                                  ", wanted " + std::to_string(wanted) +
                                  "): the rest of the loop is kept until a segment is recorded");
                deletingHeld_ = true;
                break;
            }
        }
    }
    if (*free < (ahead.resuming ? wanted : IDeviceStorageProvider::kMinimumFreeSpace)) {
        return Room::full;
    }
    lastRoomMessage_.clear();
    return Room::enough;
}

std::optional<Record> SegmentLoop::registerSegment(const std::filesystem::path& file,
                                                   std::optional<double> duration, bool timeLapse,
                                                   bool damaged) {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::registerSegment");
    auto& records = *services_.recordsManager;
    const double speedUp =
        timeLapse
            ? RecordingUseCase::kTimeLapseInterval *
                  static_cast<double>(services_.recordingSettings->videoConfiguration().frameRate)
            : 1.0;
    if (damaged ? !records.addDamagedTempRecord(file, speedUp)
                : !records.addTempRecord(file, duration)) {
        TROVIX_LOG_IN(services_.logger, LogLevel::warning, "registerSegment(_:duration:)",
                      "Segment " + file.filename().string() +
                          " holds no playable picture: not kept in the loop");
        std::error_code ignored;  // a time-lapse's mark, made at its start
        std::filesystem::remove(GpxTrack::fileFor(file), ignored);
        return std::nullopt;  // the loop keeps the segments it has
    }
    const Record finished = records.tempRecords().front();  // the newest
    deletingHeld_ = false;  // recording went on: what was deleted did make room
    if (services_.evidence) {
        services_.evidence->segmentRegistered(finished);
    }
    writeTrack(finished, timeLapse);
    logGapBefore(finished);
    return finished;
}

void SegmentLoop::trim() {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::trim");
    const std::int64_t count = services_.recordingSettings->segmentsInLoop();
    if (count == SegmentsInLoopRange::asMuchAsFits) {
        return;  // the free-space rule trims it, segment by segment, as the volume fills
    }
    services_.recordsManager->trimTempRecords(static_cast<std::size_t>(count));
}

TimelineJournal& SegmentLoop::journal() {
    if (!journal_ || journal_->file().parent_path() != folder()) {
        journal_ = TimelineJournal::in(folder());
    }
    return *journal_;
}

void SegmentLoop::noteEvent(TimelineEvent::Kind kind) {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::noteEvent");
    // Kept in memory while it cannot be written (the folder is gone) and written with the next.
    journal().append({SystemWallClock().now(), kind});
}

void SegmentLoop::noteFrames(const Record& segment, bool timeLapse, std::uint64_t written) {
    const double perSecond =
        timeLapse
            ? 1.0 / RecordingUseCase::kTimeLapseInterval
            : static_cast<double>(services_.recordingSettings->videoConfiguration().frameRate);
    const auto expected =
        static_cast<std::uint64_t>(std::llround(std::max(0.0, segment.duration) * perSecond));
    journal().appendFrames({segment.start, segment.file.filename().string(), expected, written});
}

void SegmentLoop::logGapBefore(const Record& segment) {
    auto& journal = this->journal();
    auto contents = journal.read();
    if ((contents.refused || contents.damagedLines > 0) && !journalDamageSaid_) {
        journalDamageSaid_ = true;
        TROVIX_LOG_IN(services_.logger, LogLevel::warning, "registerSegment(_:duration:)",
                      contents.refused
                          ? "The timeline " + journal.file().string() +
                                " is not a journal of ours: gaps are told without causes"
                          : "The timeline " + journal.file().string() + " has " +
                                std::to_string(contents.damagedLines) + " damaged lines: skipped");
    }
    const auto& pending = journal.unwritten();
    contents.events.insert(contents.events.end(), pending.begin(), pending.end());
    std::vector<Record> all = services_.recordsManager->tempRecords();
    const auto& saved = services_.recordsManager->records();
    all.insert(all.end(), saved.begin(), saved.end());
    const auto gap = Timeline::gapBefore(segment, all, contents.events);
    if (!gap) {
        return;
    }
    TROVIX_LOG_IN(
        services_.logger, gap->cause == GapCause::stopped ? LogLevel::info : LogLevel::warning,
        "registerSegment(_:duration:)", "Gap " + Timeline::text(*gap, Timeline::localTimeText));
}

void SegmentLoop::noteImpact(Date when, double peakG) {
    impacts_.emplace_back(when, peakG);
}

// The fixes received while the segment was written, beside it, with its impacts marked where
// the car was then, and whether it is a time-lapse; no fixes and nothing to mark: no track.
void SegmentLoop::writeTrack(const Record& segment, bool timeLapse) {
    const Date end{segment.start.timeIntervalSinceReferenceDate + segment.duration};
    const auto points = track_(segment.start, end);
    std::vector<Waypoint> waypoints;
    for (const auto& [when, peakG] : impacts_) {
        if (when < segment.start || when > end) {
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "Impact %.1f g", peakG);
        if (points.empty()) {
            waypoints.push_back({when, std::nullopt, name, "impact"});
            continue;
        }
        const auto nearest = std::min_element(
            points.begin(), points.end(), [when](const TrackPoint& a, const TrackPoint& b) {
                return std::abs(a.time.timeIntervalSinceReferenceDate -
                                when.timeIntervalSinceReferenceDate) <
                       std::abs(b.time.timeIntervalSinceReferenceDate -
                                when.timeIntervalSinceReferenceDate);
            });
        waypoints.push_back({when, nearest->location, name, "impact"});
    }
    // Impacts up to this segment's end are in its track or in an earlier one's.
    std::erase_if(impacts_, [end](const auto& impact) { return impact.first <= end; });
    if (points.empty() && waypoints.empty() && !timeLapse) {
        return;
    }
    if (!GpxTrack::write(GpxTrack::fileFor(segment.file), points, waypoints, timeLapse)) {
        TROVIX_LOG_IN(services_.logger, LogLevel::warning, "registerSegment(_:duration:)",
                      "The track of " + segment.file.filename().string() + " was not written");
    }
}

std::optional<std::filesystem::path> SegmentLoop::keep(const std::filesystem::path& registeredFile,
                                                       const char* which) {
    assertOnMainQueue(services_.mainQueue.get(), "SegmentLoop::keep");
    auto& records = *services_.recordsManager;
    const auto& loop = records.tempRecords();
    const auto found = std::find_if(loop.begin(), loop.end(), [&](const Record& record) {
        return record.file == registeredFile;
    });
    if (found == loop.end()) {
        return std::nullopt;  // trimmed or deleted meanwhile
    }
    const Record record = *found;  // a copy: saving takes it out of the list it points into
    const Record saved = records.save(record);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "protectMoment()",
                  std::string("Saved the ") + which + " " + saved.file.filename().string());
    reportCounts();
    return saved.file;
}

void SegmentLoop::reportCounts() {
    services_.analytics->setSegmentCounts(services_.recordsManager->tempRecords().size(),
                                          services_.recordsManager->records().size());
}

}  // namespace trovix
