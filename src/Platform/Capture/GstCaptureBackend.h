#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Capture/CameraCaptureDevice.h"
#include "Platform/Capture/ICaptureSessionBackend.h"

namespace trovix {

// Capture on GStreamer: a camera pipeline and a microphone pipeline, each ending in an appsink
// that keeps one buffer and drops late ones. The camera's picture is converted and scaled to
// the preset size in NV12 (`yCbCr`) or BGRA (`rgb`); sound arrives as signed 16-bit mono.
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
    void setFaultHandler(FaultHandler handler) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The camera formats described by a source's caps: one per pixel format and fixed size, with
// the frame-rate range it offers (a fixed rate, a list or a range).
std::vector<CaptureFormat> captureFormatsFromCaps(const struct _GstCaps* caps);

// The camera format to capture a picture of `size` at `frameRate` from: the exact size if the
// camera has it, else the smallest larger one, else the largest; among those one that reaches
// the rate, raw before MJPEG when both do, else the fastest. Index into `formats` (not empty).
std::size_t chooseCaptureFormat(const std::vector<CaptureFormat>& formats, FrameSize size,
                                double frameRate);

// The frame counter of the test camera: 24 bits, most significant first, as a row of 16×16
// blocks (light = 1) starting at the top-left corner of the luma plane or BGRA picture.
struct TestPattern {
    static constexpr int kBits = 24;
    static constexpr int kBlock = 16;
    static void stampLuma(std::uint8_t* luma, int bytesPerRow, std::uint32_t frame);
    static void stampBgra(std::uint8_t* bgra, int bytesPerRow, std::uint32_t frame);
    // Reads the counter back from a luma plane; blocks are judged by their centre.
    static std::uint32_t readLuma(const std::uint8_t* luma, int bytesPerRow);
};

}  // namespace trovix
