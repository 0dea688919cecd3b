#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovix {

// Runs a program (no shell: arguments go to it as they are) and collects what it writes on its
// standard output.
class ChildProcess {
public:
    struct Result {
        int exitCode = -1;   // -1 when it ended by a signal
        std::string output;  // its standard output, up to kMaxOutput bytes
    };
    static constexpr std::size_t kMaxOutput = 64 * 1024;

    // Nothing when it cannot be started, or when it has not ended within `timeout` (it is then
    // killed).
    static std::optional<Result> run(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeout);
};

}  // namespace trovix
