#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Core/Environment/IEnvironmentProvider.h"
#include "Core/Logging/ILogWriter.h"
#include "Core/Logging/LogRepeats.h"
#include "Core/Logging/LoggerConfig.h"

namespace spdlog {
class logger;
namespace details {
class thread_pool;
}
}  // namespace spdlog

namespace trovix {

class FlushBarrierSink;

// The application logger over spdlog. A store build writes info and above to the log file in
// the background; a debug build also keeps debug lines and echoes to the console, writing at
// once. Each line carries the level's symbol, the call site and the message. A call site that
// warns again and again has its repeats counted and said once a minute (LogRepeats), and the
// file is rotated by size while the program runs (ReopeningFileSink).
class Logger final : public ILogWriter {
public:
    explicit Logger(const LoggerConfig& config);
    // Writes out everything still queued.
    ~Logger() override;

    void log(LogLevel level, std::string_view message, std::string_view file,
             std::string_view function, int line) override;

    bool isDebugLogsEnabled() const { return isDebugLogsEnabled_; }
    // Writes out every line logged so far and returns once they are in the file (the last
    // thing a program does before it ends; waits at most a few seconds).
    void flush() override;
    // Makes this logger the one that `fatal` writes its message to before the process ends.
    void becomeFatalLogTarget();

private:
    void flushEverySecond();
    void write(LogLevel level, std::string_view message, std::string_view file,
               std::string_view function, int line);
    void writeSummaries(const std::vector<LogRepeats::Summary>& summaries);

    const bool isDebugLogsEnabled_;
    std::shared_ptr<spdlog::details::thread_pool> threadPool_;  // store builds only
    std::shared_ptr<FlushBarrierSink> flushBarrier_;            // store builds only
    std::shared_ptr<spdlog::logger> log_;
    LogRepeats repeats_;
    // After a power cut the file holds everything up to the last second.
    std::mutex flushMutex_;
    std::condition_variable flushWake_;
    bool stopping_ = false;  // guarded by flushMutex_
    std::thread flusher_;
};

// The log file's one fixed name, shared by the logger and the log cleaner.
inline constexpr const char* kLogFileName = "Trovix.log";

// The log file in the documents directory; absent when there is no documents directory.
std::optional<std::filesystem::path> logFileURL(const std::filesystem::path& documentsDirectory);

// Builds the application logger from the build's debug flag: the file destination (even when
// `logFileURL` is absent) and, in debug builds, the console.
std::shared_ptr<ILogWriter> makeLogger(const IEnvironmentProvider& environment,
                                       const std::optional<std::filesystem::path>& logFileURL);

}  // namespace trovix
