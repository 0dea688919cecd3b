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

// Told the elapsed seconds of the current segment on every recorded frame, on the recording
// queue; it may end the segment from inside the call.
class ISegmentValidator {
public:
    virtual ~ISegmentValidator() = default;
    virtual void validateSegmentDuration(double elapsed) = 0;
};

// The recording pipeline as the recorder's logic sees it. Main thread.
class IRecordingUseCase {
public:
    using StopCompletion =
        std::function<void(const std::filesystem::path& file, std::optional<double> duration)>;

    virtual ~IRecordingUseCase() = default;

    virtual void setValidator(std::weak_ptr<ISegmentValidator> validator) = 0;
    virtual void start() = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    virtual void configureCamera(const VideoConfiguration& configuration) = 0;
    virtual void setFocus(CameraFocusMode mode) = 0;
    virtual void setCameraOrientation(CameraOrientation orientation) = 0;
    virtual void setDrawableSize(Size size) = 0;
    virtual void draw(RenderCanvas canvas) = 0;
    virtual bool isRecording() const = 0;
    virtual bool startRecording(const std::filesystem::path& fileURL) = 0;
    virtual void stopRecording(StopCompletion completion) = 0;
    // Ends the open segment (its completion comes once the file is finished) and, given a
    // `next` file, starts the next segment in the same step, so that the frame at hand and
    // every later one go into it and no stop can fall between the two. Any thread (the segment
    // validator calls it on the recording queue). True when the next segment started.
    virtual bool rollOver(const std::optional<std::filesystem::path>& next,
                          StopCompletion completion) = 0;
    // Seconds since the open segment started; absent while none is open.
    virtual std::optional<double> segmentElapsed() const = 0;
    // Camera frames received since the use case was made (a watchdog compares two readings).
    virtual std::uint64_t framesReceived() const = 0;
    // Told, on the main thread, when the camera or microphone stops by itself.
    virtual void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) = 0;
    // The fixes received from `from` to `to` (wall-clock times), in order; earlier ones are
    // forgotten. For the track kept beside each segment.
    virtual std::vector<TrackPoint> track(Date from, Date to) = 0;
};

}  // namespace trovix
