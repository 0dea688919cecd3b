/*
 * Runs a camera and microphone session over a capture backend and passes its buffers and faults to
 * subscribers. Starting, stopping and device changes are queued on one session queue, so they run
 * in the order they were asked for, each inside its own configuration block where it changes the
 * setup. Buffers take a shorter path, straight from the backend's callback to the observers, while
 * faults go through the main queue. The state is shared between the queue's tasks and the access
 * callbacks, so it is read and written atomically.
 */
#include "Services/CameraSession/CameraSession.h"

#include <cmath>
#include <limits>

#include "Platform/Fatal/Fatal.h"

namespace trovix {

CameraSession::CameraSession(std::shared_ptr<ICaptureSessionBackend> backend,
                             std::shared_ptr<ICameraCaptureDevice> captureDevice,
                             std::shared_ptr<IMainQueue> mainQueue, CameraPosition devicePosition,
                             PixelFormat pixelFormat)
    : captureSession_(std::move(backend)),
      captureDevice_(std::move(captureDevice)),
      mainQueue_(std::move(mainQueue)),
      devicePosition_(devicePosition),
      pixelFormat_(pixelFormat),
      captureSessionQueue_(kQueueLabel) {}

std::shared_ptr<CameraSession> CameraSession::make(
    std::shared_ptr<ICaptureSessionBackend> backend,
    std::shared_ptr<ICameraCaptureDevice> captureDevice, std::shared_ptr<IMainQueue> mainQueue,
    CameraPosition devicePosition, PixelFormat pixelFormat) {
    // The backend is copied here and not moved, because the fault handler is still to be set on it
    // below. The session must be owned by a shared_ptr, since startSession and configureOutputs
    // call weak_from_this.
    auto session = std::shared_ptr<CameraSession>(new CameraSession(
        backend, std::move(captureDevice), std::move(mainQueue), devicePosition, pixelFormat));
    // Faults come on a platform thread and reach subscribers on the main thread, like buffers.
    std::weak_ptr<CameraSession> weakSession = session;
    // The session is locked twice: once to reach its main queue, and again when the task runs, as
    // the session may be gone by then. Holding weak pointers keeps a waiting fault from prolonging
    // its life.
    backend->setFaultHandler([weakSession](const CaptureFault& fault) {
        if (auto self = weakSession.lock()) {
            self->mainQueue_->async([weakSession, fault] {
                if (auto self = weakSession.lock()) {
                    self->captureFaultObserver_.notify(fault);
                }
            });
        }
    });
    return session;
}

FrameSize CameraSession::presetSize(VideoResolution resolution) {
    return frameSize(resolution);  // 1280x720 for 720p, like the iFrame preset
}

void CameraSession::startSession() {
    captureSessionQueue_.async([this] {
        captureSession_->beginConfiguration();
        // A value here means an error, so the branch for success is the else. Outputs are added
        // just when the camera input went in.
        if (configureInputs()) {
            state_ = State::error;  // no camera: the session still starts, without pictures
        } else {
            configureOutputs();
        }
        captureSession_->commitConfiguration();
        captureSession_->startRunning();
        state_ = State::streaming;
    });
    // Linux answers access requests at once; they are asked after the start so that, as when
    // a person answers a prompt, a refusal is the last word on the state.
    std::weak_ptr<CameraSession> weakSelf = weak_from_this();
    // The device is captured by itself so that the requests can be made without holding the
    // session. The microphone is asked for inside the camera's answer, so both results are known
    // together.
    captureSessionQueue_.async([weakSelf, device = captureDevice_] {
        device->requestAccess(MediaType::video, [weakSelf, device](bool camera) {
            device->requestAccess(MediaType::audio, [weakSelf, camera](bool microphone) {
                auto self = weakSelf.lock();
                if (!self) {
                    return;
                }
                if (!camera || !microphone) {
                    self->state_ = State::error;
                    return;
                }
                // Moves to ready unless the state is streaming or error, which stay as they are. A
                // failed exchange reloads current, so a change made meanwhile by the session queue
                // is checked again before the next try.
                State current = self->state_.load();
                while (current != State::streaming && current != State::error &&
                       !self->state_.compare_exchange_weak(current, State::ready)) {
                }
            });
        });
    });
}

// Returns nullopt on success. The checks run left to right: a missing camera is never
// dereferenced, and one at the wrong position is turned down before it is added to the session.
std::optional<CameraSessionError> CameraSession::configureInputs() {
    const auto camera = captureSession_->defaultVideoDevice();
    if (!camera || camera->position() != devicePosition_ ||
        !captureSession_->addVideoInput(camera)) {
        return CameraSessionError::requestedHardwareNotFound;
    }
    const auto microphone = captureSession_->defaultAudioDevicePosition();
    // A microphone is added when it reports no particular position; one tied to a camera position
    // is passed over.
    if (microphone && *microphone == CameraPosition::unspecified) {
        captureSession_->addAudioInput();  // without one there is no sound, and no error
    }
    return std::nullopt;
}

void CameraSession::configureOutputs() {
    std::weak_ptr<CameraSession> weakSelf = weak_from_this();
    // The callbacks hold the session weakly, so they don't keep it alive, and a buffer that comes
    // after its end is dropped.
    captureSession_->addVideoOutput(pixelFormat_, [weakSelf](SampleBufferRef buffer) {
        if (auto self = weakSelf.lock()) {
            self->deliver(std::move(buffer), true);
        }
    });
    captureSession_->addAudioOutput([weakSelf](SampleBufferRef buffer) {
        if (auto self = weakSelf.lock()) {
            self->deliver(std::move(buffer), false);
        }
    });
}

// Called on the capture thread, and handed on there: subscribers only queue the buffer for
// their own thread. A hop through the main queue cost every buffer two thread switches and
// let a busy screen hold pictures back from the recorder.
void CameraSession::deliver(SampleBufferRef buffer, bool video) {
    (video ? videoBufferObserver_ : audioBufferObserver_).notify(std::move(buffer));
}

void CameraSession::reopenMicrophone() {
    captureSessionQueue_.async([this] { captureSession_->restartAudio(); });
}

void CameraSession::stopSession() {
    // Queued behind any start still waiting, so a stop asked for right after a start takes effect
    // last. It sets ready whatever the state was, error included.
    captureSessionQueue_.async([this] {
        captureSession_->stopRunning();
        state_ = State::ready;
    });
}

// Looks up the camera on the caller's thread and does nothing if there is none at the wanted
// position. The change itself runs later on the session queue with the device locked. If the lock
// fails the change is skipped, but the configuration is still committed to match its begin.
void CameraSession::configureDevice(std::function<void(ICaptureDevice&)> change) {
    const auto device = captureSession_->defaultVideoDevice();
    if (!device || device->position() != devicePosition_) {
        return;
    }
    captureSessionQueue_.async([this, device, change = std::move(change)] {
        captureSession_->beginConfiguration();
        if (device->lockForConfiguration()) {
            change(*device);
            device->unlockForConfiguration();
        }
        captureSession_->commitConfiguration();
    });
}

void CameraSession::configure(const VideoConfiguration& configuration) {
    const FrameSize preset = presetSize(configuration.resolution);
    const auto frameRate = static_cast<double>(configuration.frameRate);
    configureDevice([this, preset, frameRate](ICaptureDevice& device) {
        // The preset goes first because selectFrameRate starts from the device's active format.
        // Automatic HDR is turned off before HDR itself is.
        captureSession_->setPreset(preset);
        device.setAutomaticallyAdjustsVideoHDREnabled(false);
        selectFrameRate(device, frameRate);
        if (device.isVideoHDRSupported()) {
            device.setVideoHDREnabled(false);
        }
    });
}

// Switches format if the active one is too slow, then fixes the frame duration. Asking for 60 with
// an active format that reaches 30 picks a format with the same description that reaches 60; if
// there is none, the active format stays and the rate is capped at 30. A device without formats is
// left alone.
void CameraSession::selectFrameRate(ICaptureDevice& device, double frameRate) {
    const auto& formats = device.formats();
    if (formats.empty()) {
        return;
    }
    const CaptureFormat& active = formats[device.activeFormatIndex()];
    if (frameRate > active.maxFrameRate()) {
        // The last format of the same picture that reaches the rate.
        for (std::size_t i = formats.size(); i-- > 0;) {
            if (formats[i].maxFrameRate() >= frameRate &&
                formats[i].description == active.description) {
                device.setActiveFormatIndex(i);
                break;
            }
        }
    }
    // Read again by index, since the loop above may have changed the active format.
    const CaptureFormat& chosen = formats[device.activeFormatIndex()];
    if (chosen.frameRateRanges.empty()) {
        return;
    }
    const double rate = std::min(frameRate, chosen.maxFrameRate());
    // Written as a negated test so that NaN fails it as well. It comes before the cast to int,
    // which is undefined for values outside the range.
    if (!(rate >= std::numeric_limits<int>::min() && rate < 2147483648.0)) {
        fatal("Frame rate out of range");
    }
    const int timescale = static_cast<int>(rate);  // truncated: 29.97 gives 29
    // Equal longest and shortest durations hold the rate steady: a timescale of 30 makes each
    // frame last 1/30 s.
    device.setActiveVideoMaxFrameDuration({1, timescale});
    device.setActiveVideoMinFrameDuration({1, timescale});
}

void CameraSession::setOrientation(CameraOrientation orientation) {
    captureSessionQueue_.async(
        [this, orientation] { captureSession_->setVideoOrientation(orientation); });
}

void CameraSession::setFocusMode(CameraFocusMode mode) {
    configureDevice([mode](ICaptureDevice& device) { applyFocusMode(device, mode); });
}

// Manual mode focuses once at the given point and meters there; any other mode locks the focus.
// Focus and exposure are handled separately, so a device that supports a point for one of them
// still gets that part.
void CameraSession::applyFocusMode(ICaptureDevice& device, CameraFocusMode mode) {
    using Focus = ICaptureDevice::FocusMode;
    using Exposure = ICaptureDevice::ExposureMode;
    const bool manual = mode.kind == CameraFocusMode::Kind::manual;
    if (device.isFocusPointOfInterestSupported()) {
        if (manual) {
            // The point is set before the mode, so that the focusing run that follows uses the new
            // point.
            device.setFocusPointOfInterest(mode.point);
            if (device.isFocusModeSupported(Focus::autoFocus)) {
                device.setFocusMode(Focus::autoFocus);
            }
        } else if (device.isFocusModeSupported(Focus::locked)) {
            device.setFocusMode(Focus::locked);
        }
    }
    if (device.isExposurePointOfInterestSupported()) {
        // Locked focus meters around the lower middle of the frame: the road.
        device.setExposurePointOfInterest(manual ? mode.point : Point{0.5, 0.75});
        // Exposure keeps adapting in both modes, even while focus is locked, so the picture
        // follows changing light.
        if (device.isExposureModeSupported(Exposure::continuousAutoExposure)) {
            device.setExposureMode(Exposure::continuousAutoExposure);
        }
    }
}

}  // namespace trovix
