#pragma once

#include <functional>
#include <memory>

#include "Core/Observable/ConcurrentObservable.h"
#include "Core/Observable/Observable.h"
#include "Platform/Capture/ICaptureDevice.h"
#include "Platform/Media/SampleBuffer.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

enum class CameraSessionError {
    noHardwareAccess,
    requestedHardwareNotFound,
    inputDeviceNotAvailable,
    captureSessionRuntimeError,
};

// Owns capture: asks for access, configures and starts the camera and microphone, and
// publishes every frame and audio buffer on the thread that captured it, in capture order:
// a picture on its way to the recorder never waits for the main thread (a busy screen).
class ICameraSession {
public:
    enum class State { waiting, ready, streaming, error };

    virtual ~ICameraSession() = default;

    virtual PixelFormat pixelFormat() const = 0;
    virtual ConcurrentObservable<SampleBufferRef>& videoBufferObserver() = 0;
    virtual ConcurrentObservable<SampleBufferRef>& audioBufferObserver() = 0;
    // A camera or microphone that stopped by itself (main thread).
    virtual Observable<CaptureFault>& captureFaultObserver() = 0;

    // Each returns at once; the work runs on the capture queue in call order.
    virtual void startSession() = 0;
    virtual void stopSession() = 0;
    // Tries the microphone again after it stopped by itself; the camera is left as it is.
    virtual void reopenMicrophone() {}
    virtual void configure(const VideoConfiguration& configuration) = 0;
    virtual void setOrientation(CameraOrientation orientation) = 0;
    virtual void setFocusMode(CameraFocusMode mode) = 0;
    virtual void configureDevice(std::function<void(ICaptureDevice&)> change) = 0;
};

}  // namespace trovix
