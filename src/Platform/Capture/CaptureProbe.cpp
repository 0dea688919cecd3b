#include "Platform/Capture/CaptureProbe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trovix {

std::optional<CameraSource> CaptureProbe::firstOpeningCamera() {
    for (int index = 0; index < 10; ++index) {
        const std::filesystem::path node = "/dev/video" + std::to_string(index);
        if (nodeAccess(node) == NodeAccess::usable) {
            return CameraSource::of(CameraSource::Kind::v4l2, node);
        }
    }
    return std::nullopt;
}

CaptureProbe::NodeAccess CaptureProbe::nodeAccess(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return NodeAccess::usable;
    }
    return errno == EACCES || errno == EPERM ? NodeAccess::refused : NodeAccess::absent;
}

std::optional<std::filesystem::path> CaptureProbe::soundServerSocket() {
    if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server) {
        std::string path = server;
        if (path.starts_with("unix:")) {
            path = path.substr(5);
        }
        return path;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return std::filesystem::path(runtime) / "pulse" / "native";
    }
    return std::nullopt;
}

bool CaptureProbe::soundServerAnswers() {
    const auto path = soundServerSocket();
    sockaddr_un address{};
    if (!path || path->native().size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return answers;
}

}  // namespace trovix
