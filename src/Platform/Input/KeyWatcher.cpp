#include "Platform/Input/KeyWatcher.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace trovix {

std::optional<KeySpec> KeySpec::parse(const std::string& text) {
    static const std::map<std::string, int> names{
        {"KEY_F1", KEY_F1},       {"KEY_F2", KEY_F2},         {"KEY_F3", KEY_F3},
        {"KEY_F4", KEY_F4},       {"KEY_F5", KEY_F5},         {"KEY_F6", KEY_F6},
        {"KEY_F7", KEY_F7},       {"KEY_F8", KEY_F8},         {"KEY_F9", KEY_F9},
        {"KEY_F10", KEY_F10},     {"KEY_F11", KEY_F11},       {"KEY_F12", KEY_F12},
        {"KEY_ENTER", KEY_ENTER}, {"KEY_SPACE", KEY_SPACE},   {"KEY_P", KEY_P},
        {"KEY_PROG1", KEY_PROG1}, {"KEY_RECORD", KEY_RECORD},
    };
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    KeySpec key;
    key.device = text.substr(0, colon);
    const std::string code = text.substr(colon + 1);
    if (const auto named = names.find(code); named != names.end()) {
        key.code = named->second;
        return key;
    }
    char* end = nullptr;
    const long number = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || *end != '\0' || number <= 0 || number > KEY_MAX) {
        return std::nullopt;
    }
    key.code = static_cast<int>(number);
    return key;
}

KeyWatcher::KeyWatcher(KeySpec key, std::function<void()> pressed, std::function<void()> released)
    : key_(std::move(key)), pressed_(std::move(pressed)), released_(std::move(released)) {}

KeyWatcher::~KeyWatcher() {
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {fd_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool KeyWatcher::start(std::string& error) {
    fd_ = ::open(key_.device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = key_.device.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // A switch that holds its key (a handbrake) may be on already. Only a real input device
    // answers; anything else simply has no key held yet.
    if (released_) {
        unsigned char held[KEY_MAX / 8 + 1] = {};
        if (::ioctl(fd_, EVIOCGKEY(sizeof held), held) >= 0 &&
            (held[key_.code / 8] & (1u << (key_.code % 8))) != 0 && pressed_) {
            pressed_();
        }
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void KeyWatcher::run() {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    input_event event{};
    std::size_t filled = 0;
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0) {
            return;  // asked to stop
        }
        if (watched[0].revents & (POLLERR | POLLNVAL)) {
            return;  // the device went away
        }
        const ssize_t got =
            ::read(fd_, reinterpret_cast<char*>(&event) + filled, sizeof event - filled);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return;
        }
        if (got == 0) {
            if (watched[0].revents & POLLHUP) {
                return;  // a pipe or file with nothing more to give
            }
            continue;
        }
        filled += static_cast<std::size_t>(got);
        if (filled < sizeof event) {
            continue;
        }
        filled = 0;
        // value 1: pressed; 0 released; 2 auto-repeat (a held button keeps the moment once).
        if (event.type != EV_KEY || event.code != key_.code) {
            continue;
        }
        if (event.value == 1 && pressed_) {
            pressed_();
        } else if (event.value == 0 && released_) {
            released_();
        }
    }
}

}  // namespace trovix
