#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Evidence/ISegmentEvidence.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/Timeline/TimelineJournal.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// The loop of temporary segments on disk: room for the next segment, the registration of a
// finished one with its track, trimming to the loop's size, and keeping a segment among the
// saved ones. Main queue only, like the records manager it drives.
class SegmentLoop {
public:
    struct Services {
        std::shared_ptr<IRecordsManager> recordsManager;
        std::shared_ptr<IDeviceStorageProvider> storageProvider;
        std::shared_ptr<IRecordingSettings> recordingSettings;
        std::shared_ptr<IAnalyticsService> analytics;
        std::shared_ptr<ILogWriter> logger;
        std::shared_ptr<IMainQueue> mainQueue;  // for the thread assertions; may be none
        // Told of each segment registered, for the segment chain; may be none.
        std::shared_ptr<ISegmentEvidence> evidence = nullptr;
    };
    // The fixes received between two wall-clock times.
    using TrackSource = std::function<std::vector<TrackPoint>(Date from, Date to)>;

    SegmentLoop(Services services, TrackSource track);

    // The folder new segments are written to, and the provisional file of one starting now.
    std::filesystem::path folder() const;
    std::filesystem::path makeSegmentFile() const;
    enum class Room {
        enough,       // at least the minimum free: recording goes on
        full,         // under the minimum, and the loop cannot give enough
        unavailable,  // free space cannot be read: the folder or its volume is gone
        notWritable,  // the folder is not there and cannot be made (read-only, immutable)
    };
    // What recording will still write before the segment after next can make room for itself.
    struct Ahead {
        // The segment being written (its provisional file), which grows up to a segment's size.
        std::optional<std::filesystem::path> openSegment;
        // Recording waits for room and would start again: it needs room for a whole segment,
        // or it records a second or two and waits again.
        bool resuming = false;
    };
    // What the log may grow by in one segment when it lies on the same volume: counted on every
    // volume because nothing says where it lies, and a car computer's card often holds both.
    static constexpr std::int64_t kLogAllowance = 256 * 1024;
    // The free space wanted before the next segment starts: the minimum, the log's allowance,
    // the rest of the open segment and one more segment at the current bit rate.
    std::int64_t roomWanted(const Ahead& ahead) const;
    // Deletes the oldest temporary segments, but only while that provably helps: free space is
    // known and under the room wanted, deleting all the loop may give would reach it, and what
    // was deleted did come back as free space (another program writing may take it first). The
    // newest segment (the one just finished) is never deleted, nor the open one or saved ones.
    // Nothing is deleted when free space is unknown.
    Room makeRoomForNextSegment(const Ahead& ahead);
    Room makeRoomForNextSegment();  // nothing open, not resuming
    // Registers a finished segment as the newest of the loop, with its track (which says when
    // it is a time-lapse). The registered record; none when the file holds nothing playable.
    // A segment whose writer failed (`damaged`) is named with what its movie plays, or deleted.
    std::optional<Record> registerSegment(const std::filesystem::path& file,
                                          std::optional<double> duration, bool timeLapse = false,
                                          bool damaged = false);
    // Trims the loop to the size the settings give.
    void trim();
    // Moves a temporary segment to the saved ones, if it is still in the loop: the file it is
    // saved as; none when it was not there any more.
    std::optional<std::filesystem::path> keep(const std::filesystem::path& registeredFile,
                                              const char* which);
    void reportCounts();
    // An impact, marked in the track of the segment registered next that holds its time.
    void noteImpact(Date when, double peakG);
    // Keeps what recording knew at this moment in the loop's timeline, so that the gap it
    // leaves is told by its cause, in this run and after a restart.
    void noteEvent(TimelineEvent::Kind kind);
    // The frames a registered segment should hold by the capture clock (its length at the
    // frame rate, or at a time-lapse's interval) and those its writer was handed, kept with
    // the timeline so that a list can tell a segment that lost frames.
    void noteFrames(const Record& segment, bool timeLapse, std::uint64_t written);

private:
    std::int64_t segmentBytes() const;
    void logOnce(LogLevel level, const std::string& message);
    void writeTrack(const Record& segment, bool timeLapse);
    // Says the gap before a segment just registered, once: when it is registered.
    void logGapBefore(const Record& segment);
    TimelineJournal& journal();

    Services services_;
    TrackSource track_;
    std::string lastRoomMessage_;                   // said once until the situation changes
    std::vector<std::pair<Date, double>> impacts_;  // when, and the peak in g; not yet marked
    std::optional<TimelineJournal> journal_;        // of the folder segments go to
    bool journalDamageSaid_ = false;
    // A deletion gave no room back: none more until a segment is recorded, or each retry would
    // feed one more segment to whatever takes the space.
    bool deletingHeld_ = false;
};

}  // namespace trovix
