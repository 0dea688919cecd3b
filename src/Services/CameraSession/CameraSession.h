#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "Platform/Capture/CameraCaptureDevice.h"
#include "Platform/Capture/ICaptureSessionBackend.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Services/CameraSession/ICameraSession.h"

namespace trovix {

class CameraSession final : public ICameraSession,
                            public std::enable_shared_from_this<CameraSession> {
public:
    static constexpr const char* kQueueLabel = "com.quillmoor.CameraSessionQueue";

    static std::shared_ptr<CameraSession> make(std::shared_ptr<ICaptureSessionBackend> backend,
                                               std::shared_ptr<ICameraCaptureDevice> captureDevice,
                                               std::shared_ptr<IMainQueue> mainQueue,
                                               CameraPosition devicePosition,
                                               PixelFormat pixelFormat);

    PixelFormat pixelFormat() const override { return pixelFormat_; }
    ConcurrentObservable<SampleBufferRef>& videoBufferObserver() override {
        return videoBufferObserver_;
    }
    ConcurrentObservable<SampleBufferRef>& audioBufferObserver() override {
        return audioBufferObserver_;
    }
    Observable<CaptureFault>& captureFaultObserver() override { return captureFaultObserver_; }

    void startSession() override;
    void stopSession() override;
    void reopenMicrophone() override;
    void configure(const VideoConfiguration& configuration) override;
    void setOrientation(CameraOrientation orientation) override;
    void setFocusMode(CameraFocusMode mode) override;
    void configureDevice(std::function<void(ICaptureDevice&)> change) override;

    State state() const { return state_.load(); }
    // Waits until everything enqueued so far on the capture queue has run (tests, shutdown).
    void waitForQueue() {
        captureSessionQueue_.sync([] {});
    }

    // The picture size a resolution records at (1280×720 for 720p).
    static FrameSize presetSize(VideoResolution resolution);
    // Frame-rate selection on a locked device, for a requested rate `frameRate`.
    static void selectFrameRate(ICaptureDevice& device, double frameRate);
    static void applyFocusMode(ICaptureDevice& device, CameraFocusMode mode);

private:
    CameraSession(std::shared_ptr<ICaptureSessionBackend> backend,
                  std::shared_ptr<ICameraCaptureDevice> captureDevice,
                  std::shared_ptr<IMainQueue> mainQueue, CameraPosition devicePosition,
                  PixelFormat pixelFormat);

    std::optional<CameraSessionError> configureInputs();
    void configureOutputs();
    void deliver(SampleBufferRef buffer, bool video);

    std::shared_ptr<ICaptureSessionBackend> captureSession_;
    std::shared_ptr<ICameraCaptureDevice> captureDevice_;
    std::shared_ptr<IMainQueue> mainQueue_;
    const CameraPosition devicePosition_;
    std::atomic<State> state_{State::waiting};
    ConcurrentObservable<SampleBufferRef> videoBufferObserver_;  // capture threads
    ConcurrentObservable<SampleBufferRef> audioBufferObserver_;  // capture threads
    Observable<CaptureFault> captureFaultObserver_;              // main thread
    const PixelFormat pixelFormat_;
    // Last, so that it goes first: its destruction runs the work still queued, which uses
    // the members above.
    SerialQueue captureSessionQueue_;
};

}  // namespace trovix
