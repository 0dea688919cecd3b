#include "RecorderOptions.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Location/GpsdLocationManager.h"

namespace trovix {
namespace {

std::string firstOpeningCamera() {
    for (int index = 0; index < 10; ++index) {
        const std::string node = "/dev/video" + std::to_string(index);
        const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            return "v4l2:" + node;
        }
    }
    return "test";
}

bool soundServerAnswers() {
    std::string path;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        path = server;
        if (path.rfind("unix:", 0) == 0) {
            path = path.substr(5);
        }
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        path = std::string(runtime) + "/pulse/native";
    } else {
        return false;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return answers;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> plain,
             std::initializer_list<const char*> prefixed) {
    for (const char* name : plain) {
        if (value == name) {
            return true;
        }
    }
    for (const char* prefix : prefixed) {
        const std::size_t length = std::strlen(prefix);
        if (value.size() > length && value.compare(0, length, prefix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char* RecorderOptions::usage() {
    return "usage: trovix-record [--home DIR] [--camera test|v4l2:/dev/videoN|file:PATH]\n"
           "                     [--audio test|pulse|alsa:DEVICE|none]\n"
           "                     [--gps gpsd|replay:PATH|none] [--renderer gpu|software]\n"
           "                     [--segment-seconds N]\n";
}

std::optional<RecorderOptions> RecorderOptions::parse(const std::vector<std::string>& arguments,
                                                      std::string& error) {
    RecorderOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.helpRequested = true;
            return options;
        }
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (option == "--home") {
            if (value.empty()) {
                error = "--home needs a folder";
                return std::nullopt;
            }
            options.home = value;
        } else if (option == "--camera") {
            if (!isOneOf(value, {"test"}, {"v4l2:", "file:"})) {
                error = "unknown camera " + value;
                return std::nullopt;
            }
            options.camera = value;
        } else if (option == "--audio") {
            if (!isOneOf(value, {"test", "pulse", "none"}, {"alsa:"})) {
                error = "unknown audio source " + value;
                return std::nullopt;
            }
            options.audio = value;
        } else if (option == "--gps") {
            if (!isOneOf(value, {"gpsd", "none"}, {"replay:"})) {
                error = "unknown location source " + value;
                return std::nullopt;
            }
            options.gps = value;
        } else if (option == "--renderer") {
            options.renderer = rendererKindNamed(value);
            if (!options.renderer) {
                error = "unknown renderer " + value;
                return std::nullopt;
            }
        } else if (option == "--segment-seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(seconds >= 1) || seconds > 86400) {
                error = "--segment-seconds takes a number of seconds from 1 to 86400";
                return std::nullopt;
            }
            options.segmentSeconds = seconds;
        } else {
            error = "unknown option " + option;
            return std::nullopt;
        }
    }
    if (options.camera.empty()) {
        options.camera = firstOpeningCamera();
    }
    if (options.audio.empty()) {
        options.audio = soundServerAnswers() ? "pulse" : "test";
    }
    if (options.gps.empty()) {
        options.gps =
            GpsdLocationManager::isReachable("localhost", "2947")
                ? "gpsd"
                : "replay:" + (MainBundle::resourcesDirectory() / "simulated-drive.nmea").string();
    }
    return options;
}

}  // namespace trovix
