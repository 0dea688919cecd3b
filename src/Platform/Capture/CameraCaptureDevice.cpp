#include "Platform/Capture/CameraCaptureDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace trovix {
namespace {

AuthorizationStatus nodeStatus(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return AuthorizationStatus::authorized;
    }
    return errno == EACCES || errno == EPERM ? AuthorizationStatus::denied
                                             : AuthorizationStatus::restricted;
}

AuthorizationStatus cameraStatus(const std::string& camera) {
    if (camera == "test" || camera.rfind("file:", 0) == 0) {
        return AuthorizationStatus::authorized;
    }
    if (camera.rfind("v4l2:", 0) == 0) {
        return nodeStatus(camera.substr(5));
    }
    return AuthorizationStatus::restricted;  // an unknown source cannot be used
}

AuthorizationStatus microphoneStatus(const std::string& microphone) {
    if (microphone == "test") {
        return AuthorizationStatus::authorized;
    }
    if (microphone == "none") {
        return AuthorizationStatus::restricted;
    }
    if (microphone == "pulse") {
        // The sound server's socket: $PULSE_SERVER, else the user's runtime folder.
        if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server) {
            return AuthorizationStatus::authorized;
        }
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        return runtime != nullptr && std::filesystem::exists(
                                         std::filesystem::path(runtime) / "pulse" / "native", error)
                   ? AuthorizationStatus::authorized
                   : AuthorizationStatus::denied;
    }
    if (microphone.rfind("alsa:", 0) == 0) {
        // A named ALSA device is checked by the capture pipeline itself; the sound nodes
        // must at least be usable.
        return nodeStatus("/dev/snd/timer") == AuthorizationStatus::authorized
                   ? AuthorizationStatus::authorized
                   : AuthorizationStatus::denied;
    }
    return AuthorizationStatus::restricted;
}

}  // namespace

AuthorizationStatus CameraCaptureDevice::authorizationStatus(MediaType type) const {
    return type == MediaType::video ? cameraStatus(sources_.camera)
                                    : microphoneStatus(sources_.microphone);
}

void CameraCaptureDevice::requestAccess(MediaType type,
                                        std::function<void(bool granted)> answer) const {
    answer(authorizationStatus(type) == AuthorizationStatus::authorized);
}

}  // namespace trovix
