/*
 * Collects log lines in memory in the order they arrive, under a mutex so that several threads may
 * log while a test reads.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"

namespace trovix::testing {

// Keeps every line it is given, for tests that check what a service logged.
class RecordingLogWriter final : public ILogWriter {
public:
    // Owns its strings, since the views passed to `log` may not outlive the call.
    struct Line {
        LogLevel level;
        std::string message;
        std::string file;
        std::string function;
        int line;
    };

    void log(LogLevel level, std::string_view message, std::string_view file,
             std::string_view function, int line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(
            {level, std::string(message), std::string(file), std::string(function), line});
    }

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        // A copy, so the caller can go through it without holding the lock.
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace trovix::testing
