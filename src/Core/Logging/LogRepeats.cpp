/*
 * Decides for each call site whether a line is written or only counted. Lines reaching admit open,
 * fill and replace a site's window, while takeDue sweeps the same map, under the same mutex, for
 * counts that no further line would bring out. Both hand finished summaries back to the caller, so
 * no writing happens under the lock.
 */
#include "Core/Logging/LogRepeats.h"

namespace trovix {

std::string LogRepeats::Summary::message() const {
    return lastMessage + " (repeated " + std::to_string(count) +
           (count == 1 ? " more time" : " more times") + " in the last minute)";
}

bool LogRepeats::admit(LogLevel level, std::string_view file, std::string_view function, int line,
                       std::string_view message, Clock::time_point now, std::vector<Summary>& due) {
    std::string key;
    key.reserve(file.size() + 8);
    key.append(file).append(":").append(std::to_string(line));
    std::lock_guard lock(mutex_);
    auto [found, isNew] = sites_.try_emplace(std::move(key));
    Site& site = found->second;
    if (isNew || now - site.windowStart >= kWindow) {
        if (site.held.count > 0) {
            due.push_back(std::move(site.held));
        }
        site.windowStart = now;
        site.written = 0;
        // Moving the summary out leaves its count unchanged, so without this reset the old count
        // would run on into the new window.
        site.held = {};
    }
    // Of 350 lines in one window, 10 pass here and 340 are counted below.
    if (site.written < kWrittenPerWindow) {
        ++site.written;
        return true;
    }
    if (site.held.count == 0) {
        site.held.level = level;
        site.held.file = file;
        site.held.function = function;
        site.held.line = line;
    }
    // One held error is enough to raise the whole summary to error.
    site.held.level = std::max(site.held.level, level);
    site.held.lastMessage = message;
    ++site.held.count;
    return false;
}

std::vector<LogRepeats::Summary> LogRepeats::takeDue(Clock::time_point now, bool everything) {
    std::vector<Summary> due;
    std::lock_guard lock(mutex_);
    for (auto site = sites_.begin(); site != sites_.end();) {
        const bool over = now - site->second.windowStart >= kWindow;
        // With `everything`, a window still running gives up its count but keeps `written`, so a
        // site at its limit stays held back until the minute ends.
        if ((over || everything) && site->second.held.count > 0) {
            due.push_back(std::move(site->second.held));
            site->second.held = {};
        }
        // A site quiet for a whole window starts afresh: its entry is not kept for nothing.
        site = over ? sites_.erase(site) : std::next(site);
    }
    return due;
}

}  // namespace trovix
