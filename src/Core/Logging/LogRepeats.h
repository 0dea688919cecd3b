#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/Logging/LogLevel.h"

namespace trovix {

// Keeps one call site's warnings from filling the log when it says them again and again (a
// flood of wrong pairing codes, a device retried every frame): in each minute from a site's
// first line, the first few lines are written, the rest only counted, and the count is said
// once the minute is over, with the last of them. Lines of other sites are never held back.
// Callable from any thread.
class LogRepeats {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kWrittenPerWindow = 10;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);

    // What a site said more than it was let write in a window.
    struct Summary {
        LogLevel level = LogLevel::warning;
        std::string file;
        std::string function;
        int line = 0;
        std::string lastMessage;
        std::uint64_t count = 0;

        // "<the last message> (repeated 340 more times in the last minute)"
        std::string message() const;
    };

    // Whether the line is to be written. A window of this site that is over by `now` and held
    // lines back lands in `due`, to be written before this line.
    bool admit(LogLevel level, std::string_view file, std::string_view function, int line,
               std::string_view message, Clock::time_point now, std::vector<Summary>& due);

    // The counts of the windows over by `now`, or of every window with a count (a program's
    // end: nothing counted is left unsaid).
    std::vector<Summary> takeDue(Clock::time_point now, bool everything = false);

private:
    struct Site {
        Clock::time_point windowStart;
        std::size_t written = 0;
        Summary held;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Site> sites_;  // by "file:line"
};

}  // namespace trovix
