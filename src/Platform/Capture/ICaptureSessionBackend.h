#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Capture/ICaptureDevice.h"
#include "Platform/Media/SampleBuffer.h"

namespace trovix {

// The capture pipeline: camera and microphone inputs, video and audio outputs. Output
// handlers are called on the capture thread, in capture order.
class ICaptureSessionBackend {
public:
    using BufferHandler = std::function<void(SampleBufferRef)>;
    // Called on a platform thread; it must only hand the fault on.
    using FaultHandler = std::function<void(const CaptureFault&)>;

    virtual ~ICaptureSessionBackend() = default;

    virtual void beginConfiguration() = 0;
    virtual void commitConfiguration() = 0;

    virtual std::shared_ptr<ICaptureDevice> defaultVideoDevice() = 0;
    // Absent position means no microphone; a microphone reports `unspecified`.
    virtual std::optional<CameraPosition> defaultAudioDevicePosition() = 0;
    // False when the input cannot be made or added (also when one is present already).
    virtual bool addVideoInput(const std::shared_ptr<ICaptureDevice>& device) = 0;
    virtual bool addAudioInput() = 0;
    virtual bool addVideoOutput(PixelFormat format, BufferHandler handler) = 0;
    virtual bool addAudioOutput(BufferHandler handler) = 0;

    // The picture size of the session (the camera's picture is scaled to it).
    virtual void setPreset(FrameSize size) = 0;
    virtual void setVideoOrientation(CameraOrientation orientation) = 0;

    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    // Builds the microphone's pipeline again after it stopped by itself (a sound server that
    // went and came back, a USB microphone plugged in again); a fault is reported again if it
    // still cannot run.
    virtual void restartAudio() {}

    // Errors and ends of stream of the running capture, once each per pipeline run.
    virtual void setFaultHandler(FaultHandler handler) = 0;
};

}  // namespace trovix
