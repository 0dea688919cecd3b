#pragma once

#include <functional>

#include "Platform/Capture/CaptureSources.h"

namespace trovix {

enum class MediaType { video, audio };
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// Type-level questions about capture devices: may this process use them? On Linux a camera
// node that opens for reading and writing is authorised (EACCES means denied); the built-in
// and file sources always are; a microphone is authorised when its sound server answers or
// its device opens. "Not determined" never occurs here.
class ICameraCaptureDevice {
public:
    virtual ~ICameraCaptureDevice() = default;
    virtual AuthorizationStatus authorizationStatus(MediaType type) const = 0;
    // Answers at once (Linux asks nobody), on the calling thread.
    virtual void requestAccess(MediaType type, std::function<void(bool granted)> answer) const = 0;
};

class CameraCaptureDevice final : public ICameraCaptureDevice {
public:
    explicit CameraCaptureDevice(CaptureSources sources) : sources_(std::move(sources)) {}

    AuthorizationStatus authorizationStatus(MediaType type) const override;
    void requestAccess(MediaType type, std::function<void(bool granted)> answer) const override;

    const CaptureSources& sources() const { return sources_; }

private:
    CaptureSources sources_;
};

}  // namespace trovix
