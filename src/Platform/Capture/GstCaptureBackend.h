#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Capture/CameraCaptureDevice.h"
#include "Platform/Capture/CaptureFormatChoice.h"
#include "Platform/Capture/ICaptureSessionBackend.h"
#include "Platform/Capture/TestPattern.h"

namespace trovix {

// Capture on GStreamer: a camera pipeline and a microphone pipeline, each ending in an appsink
// that keeps one buffer and drops late ones. The camera's picture is converted and scaled to
// the preset size in NV12 or I420 (`yCbCr`) or BGRA (`rgb`); sound arrives as signed 16-bit mono.
// Buffer times are capture times on the host media clock.
//
// The built-in test camera ("test") draws a moving picture and stamps the frame number into
// its top-left corner (see TestPattern), so that tests can count frames in a recorded file.
class GstCaptureBackend final : public ICaptureSessionBackend {
public:
    explicit GstCaptureBackend(CaptureSources sources);
    ~GstCaptureBackend() override;

    void beginConfiguration() override {}
    void commitConfiguration() override;
    std::shared_ptr<ICaptureDevice> defaultVideoDevice() override;
    std::optional<CameraPosition> defaultAudioDevicePosition() override;
    bool addVideoInput(const std::shared_ptr<ICaptureDevice>& device) override;
    bool addAudioInput() override;
    bool addVideoOutput(PixelFormat format, BufferHandler handler) override;
    bool addAudioOutput(BufferHandler handler) override;
    void setPreset(FrameSize size) override;
    void setVideoOrientation(CameraOrientation orientation) override;
    void startRunning() override;
    void stopRunning() override;
    void restartAudio() override;
    void setFaultHandler(FaultHandler handler) override;

    // yCbCr pictures with Cb and Cr in planes of their own (I420) instead of interleaved
    // (NV12): what the software compositor copies as it is, where a camera's decoder gives
    // I420 (JPEG, H.264) and NV12 would cost a conversion each way. From the next start.
    void setPlanarChroma(bool planar);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The camera formats described by a source's caps: one per pixel format and fixed size, with
// the frame-rate range it offers (a fixed rate, a list or a range).
std::vector<CaptureFormat> captureFormatsFromCaps(const struct _GstCaps* caps);

// The caps a camera is asked for in `format`: its picture, and a rate it gives near
// `frameRate` (see captureFrameRate); the pipeline brings the rate down after the camera.
std::string cameraCaps(const CaptureFormat& format, std::pair<int, int> frameRate);

}  // namespace trovix
