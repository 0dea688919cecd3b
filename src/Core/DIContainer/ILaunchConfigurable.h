#pragma once

#include <string>
#include <vector>

namespace trovix {

// What the program was started with, handed to every launch step.
struct LaunchOptions {
    std::vector<std::string> arguments;
};

// One step of the launch sequence; the application runs a fixed list of them once at start.
class ILaunchConfigurable {
public:
    virtual ~ILaunchConfigurable() = default;
    // `options` may be absent (a launch without arguments of interest).
    virtual void configure(const LaunchOptions* options) = 0;
};

}  // namespace trovix
