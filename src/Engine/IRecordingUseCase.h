#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Graphics/Geometry.h"
#include "Render/RenderCanvas.h"
#include "Services/Location/GpxTrack.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

// The segments of the open chain as the writer knows them: the one being written and the one
// that ended just before it in the same chain (a fresh start has none before).
struct SegmentChain {
    std::optional<std::filesystem::path> current;
    std::optional<std::filesystem::path> previous;
    bool operator==(const SegmentChain&) const = default;
};

// A segment of the chain has been finished: its provisional file, its duration, and the file
// that took over from it (none: the chain ended there).
struct SegmentHandover {
    std::filesystem::path finished;
    std::optional<double> duration;
    std::optional<std::filesystem::path> next;
};

// The recording pipeline as the engine sees it. Main queue, unless a method says otherwise.
//
// Segments end by themselves: the frame that reaches the segment length swaps the writer to a
// new file on the recording queue, in the folder the main queue prepared (no folder: the chain
// ends). Every file decision stays on the main queue, which hears of each hand-over there.
class IRecordingUseCase {
public:
    using StopCompletion =
        std::function<void(const std::filesystem::path& file, std::optional<double> duration)>;
    using HandoverHandler = std::function<void(const SegmentHandover& handover)>;

    virtual ~IRecordingUseCase() = default;

    virtual void start() = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    virtual void configureCamera(const VideoConfiguration& configuration) = 0;
    virtual void setFocus(CameraFocusMode mode) = 0;
    virtual void setCameraOrientation(CameraOrientation orientation) = 0;
    virtual void setDrawableSize(Size size) = 0;
    virtual void draw(RenderCanvas canvas) = 0;
    virtual bool isRecording() const = 0;
    // Starts a new chain with its first segment.
    virtual bool startRecording(const std::filesystem::path& fileURL) = 0;
    // Ends the chain; `completion` runs on the main queue once the file is finished.
    virtual void stopRecording(StopCompletion completion) = 0;
    // Where the segment after the open one may be written (its name is taken when it starts);
    // none: the chain ends when the open segment reaches its length.
    virtual void setNextSegmentFolder(std::optional<std::filesystem::path> folder) = 0;
    // Ends the open segment now (a late segment, a lost camera) and, with `startNext`, starts
    // the next one in the prepared folder in the same step. Reported as any hand-over is.
    virtual void rollOver(bool startNext) = 0;
    // Told on the main queue of every segment the chain finished by itself or by `rollOver`.
    virtual void setHandoverHandler(HandoverHandler handler) = 0;
    // The chain as it stands now, a hand-over in progress waited for. Any thread.
    virtual SegmentChain chain() const = 0;
    // Seconds of its file the open segment holds so far: since it started, or, for a
    // time-lapse, that time sped up as it plays. Absent while none is open. Any thread.
    virtual std::optional<double> segmentElapsed() const = 0;
    // Seconds of the road a second of the open segment's file shows (a time-lapse's is more
    // than 1). Any thread.
    virtual double segmentSpeedUp() const { return 1.0; }
    // Time-lapse (parking mode): one frame a second, played at the normal frame rate, no sound.
    // A change ends the open segment and starts the next one the new way in the same step, as
    // `rollOver` does; it holds for later starts too.
    virtual void setTimeLapse(bool on) = 0;
    // Whether `file` is one of the latest segments started as a time-lapse. Any thread.
    virtual bool isTimeLapseFile(const std::filesystem::path& /*file*/) const { return false; }
    // Told, on the main thread, of every location fix.
    virtual void setFixHandler(std::function<void(const Location&)> handler) = 0;
    // Camera frames received since the use case was made (a watchdog compares two readings).
    virtual std::uint64_t framesReceived() const = 0;
    // The open segment's writer failed (its encoder, its file) and takes no more frames.
    virtual bool writerFailed() const { return false; }
    // Tries the microphone again after it stopped by itself.
    virtual void reopenMicrophone() {}
    // Told, on the main thread, when the camera or microphone stops by itself.
    virtual void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) = 0;
    // The fixes received from `from` to `to` (wall-clock times), in order; earlier ones are
    // forgotten. For the track kept beside each segment.
    virtual std::vector<TrackPoint> track(Date from, Date to) = 0;
};

}  // namespace trovix
