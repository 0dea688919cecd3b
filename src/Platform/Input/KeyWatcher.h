#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace trovix {

// A key of an input device (evdev), for a hardware button wired to a GPIO keyboard:
// "/dev/input/event0:KEY_F1" or "/dev/input/event0:59".
struct KeySpec {
    std::filesystem::path device;
    int code = 0;

    static std::optional<KeySpec> parse(const std::string& text);
};

// Reads the device's events on a thread of its own and calls `pressed` (on that thread) each
// time the key goes down, and `released`, when given, each time it comes up; a key already
// held when watching starts counts as pressed then. Stops when destroyed.
class KeyWatcher {
public:
    KeyWatcher(KeySpec key, std::function<void()> pressed, std::function<void()> released = {});
    ~KeyWatcher();
    KeyWatcher(const KeyWatcher&) = delete;
    KeyWatcher& operator=(const KeyWatcher&) = delete;

    // False (with the reason) when the device cannot be opened.
    bool start(std::string& error);

private:
    void run();

    KeySpec key_;
    std::function<void()> pressed_;
    std::function<void()> released_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace trovix
