#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Graphics/Geometry.h"
#include "Render/RenderCanvas.h"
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
};

}  // namespace trovix
