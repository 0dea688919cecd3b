#include "Core/Logging/Logger.h"

#include <pthread.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "Core/Logging/LogsCleaner.h"
#include "Core/Logging/ReopeningFileSink.h"
#include "Platform/Fatal/Fatal.h"

namespace trovix {
namespace {

// The file is rotated at half the size the log cleaner lets a log reach at launch: the file and
// its previous one ("Trovix.log.1") together stay within it.
constexpr std::uint64_t kLogRotationBytes = LogsCleanerPolicy{}.maxFileSize / 2;

// The text that stands for each level in a line (UTF-8): pig, hammer and wrench, information
// source, warning sign, collision.
std::string_view levelText(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "\xF0\x9F\x90\xB7";
        case spdlog::level::debug:
            return "\xF0\x9F\x9B\xA0\xEF\xB8\x8F";
        case spdlog::level::info:
            return "\xE2\x84\xB9\xEF\xB8\x8F";
        case spdlog::level::warn:
            return "\xE2\x9A\xA0\xEF\xB8\x8F";
        default:
            return "\xF0\x9F\x92\xA5";
    }
}

class LevelTextFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& destination) override {
        const auto text = levelText(message.level);
        destination.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelTextFlag>();
    }
};

std::unique_ptr<spdlog::formatter> makeLineFormatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelTextFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %* %v");
    return formatter;
}

spdlog::level::level_enum facilityLevel(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return spdlog::level::trace;
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warning:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

spdlog::sink_ptr makeSink(const LoggerConfig::Destination& destination) {
    if (destination.kind == LoggerConfig::Destination::Kind::console) {
        return std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    if (!destination.url) {
        return std::make_shared<spdlog::sinks::null_sink_mt>();
    }
    return std::make_shared<ReopeningFileSink>(*destination.url, std::chrono::seconds(1),
                                               ReopeningFileSink::kDefaultHeldBytes,
                                               kLogRotationBytes);
}

}  // namespace

// The background writer takes messages in the order they were queued, one at a time. A marker
// queued after every earlier line tells, once this sink sees it flushed, that those lines are
// in the file: spdlog's own flush of an asynchronous logger only queues the request.
class FlushBarrierSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::string_view kMarker =
        "\x1D"
        "flush barrier";

    // Queues a marker and a flush behind everything logged so far and waits, at most
    // `limit`, until the background writer has flushed past them.
    bool flushThrough(spdlog::logger& log, std::chrono::milliseconds limit) {
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(stateMutex_);
            ticket = ++requested_;
        }
        log.log(spdlog::level::trace, "{}", kMarker);
        log.flush();
        std::unique_lock lock(stateMutex_);
        return passed_.wait_for(lock, limit, [&] { return flushed_ >= ticket; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (std::string_view(message.payload.data(), message.payload.size()) == kMarker) {
            std::lock_guard lock(stateMutex_);
            ++seen_;
        }
    }
    // The destinations before this one in the list are flushed by now.
    void flush_() override {
        {
            std::lock_guard lock(stateMutex_);
            flushed_ = seen_;
        }
        passed_.notify_all();
    }

private:
    std::mutex stateMutex_;
    std::condition_variable passed_;
    std::uint64_t requested_ = 0;
    std::uint64_t seen_ = 0;
    std::uint64_t flushed_ = 0;
};

Logger::Logger(const LoggerConfig& config) : isDebugLogsEnabled_(config.isDebug) {
    std::vector<spdlog::sink_ptr> sinks;
    for (const auto& destination : config.destinations) {
        auto sink = makeSink(destination);
        sink->set_formatter(makeLineFormatter());
        // Store builds drop debug and verbose lines.
        sink->set_level(config.isDebug ? spdlog::level::debug : spdlog::level::info);
        sinks.push_back(std::move(sink));
    }
    if (config.isDebug) {
        log_ = std::make_shared<spdlog::logger>("Trovix", sinks.begin(), sinks.end());
    } else {
        // Store builds write in the background so that no caller waits for the disk. The
        // barrier's own level lets only its marker through; the other destinations drop it.
        flushBarrier_ = std::make_shared<FlushBarrierSink>();
        flushBarrier_->set_level(spdlog::level::trace);
        sinks.push_back(flushBarrier_);
        threadPool_ = std::make_shared<spdlog::details::thread_pool>(
            8192, 1, [] { pthread_setname_np(pthread_self(), "TrovixLog"); });
        log_ = std::make_shared<spdlog::async_logger>("Trovix", sinks.begin(), sinks.end(),
                                                      threadPool_,
                                                      spdlog::async_overflow_policy::block);
    }
    log_->set_level(spdlog::level::trace);  // each destination filters by its own level
    log_->flush_on(spdlog::level::warn);
    flusher_ = std::thread([this] { flushEverySecond(); });
}

void Logger::flush() {
    writeSummaries(repeats_.takeDue(LogRepeats::Clock::now(), true));
    if (!flushBarrier_) {
        log_->flush();  // written at once: flushing is all there is to do
        return;
    }
    // A disk that hangs must not hold the program's end for long.
    flushBarrier_->flushThrough(*log_, std::chrono::seconds(5));
}

void Logger::flushEverySecond() {
    pthread_setname_np(pthread_self(), "TrovixLogFlush");
    std::unique_lock lock(flushMutex_);
    while (!flushWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        // A site that stopped repeating has its count said within a second of its minute.
        writeSummaries(repeats_.takeDue(LogRepeats::Clock::now()));
        log_->flush();
    }
}

Logger::~Logger() {
    {
        std::lock_guard lock(flushMutex_);
        stopping_ = true;
    }
    flushWake_.notify_all();
    flusher_.join();
    writeSummaries(repeats_.takeDue(LogRepeats::Clock::now(), true));
    log_->flush();
    // The pool goes first: its destruction writes the queued lines and joins the background
    // thread, so that thread's last use of the destinations is over before the logger (and
    // with it the destinations) is destroyed here.
    threadPool_.reset();
    log_.reset();
}

void Logger::log(LogLevel level, std::string_view message, std::string_view file,
                 std::string_view function, int line) {
    // Info and debug lines are the program's account of itself, each one said: only warnings
    // and errors come in floods (from outside, or a fault retried).
    if (level >= LogLevel::warning) {
        std::vector<LogRepeats::Summary> due;
        const bool written =
            repeats_.admit(level, file, function, line, message, LogRepeats::Clock::now(), due);
        writeSummaries(due);
        if (!written) {
            return;
        }
    }
    write(level, message, file, function, line);
}

void Logger::write(LogLevel level, std::string_view message, std::string_view file,
                   std::string_view function, int line) {
    log_->log(facilityLevel(level), "{}:{} {} - {}", file, line, function, message);
}

void Logger::writeSummaries(const std::vector<LogRepeats::Summary>& summaries) {
    for (const auto& summary : summaries) {
        write(summary.level, summary.message(), summary.file, summary.function, summary.line);
    }
}

void Logger::becomeFatalLogTarget() {
    std::weak_ptr<spdlog::logger> weakLog = log_;
    setFatalLogHook([weakLog](std::string_view message) {
        const auto log = weakLog.lock();
        if (!log) {
            return;
        }
        // The process is about to abort: write straight to the destinations, bypassing the
        // background queue, so the line is on disk before the end.
        const spdlog::details::log_msg line(log->name(), spdlog::level::err, message);
        for (const auto& sink : log->sinks()) {
            sink->log(line);
            sink->flush();
        }
    });
}

std::optional<std::filesystem::path> logFileURL(const std::filesystem::path& documentsDirectory) {
    if (documentsDirectory.empty()) {
        return std::nullopt;
    }
    return documentsDirectory / kLogFileName;
}

std::shared_ptr<ILogWriter> makeLogger(const IEnvironmentProvider& environment,
                                       const std::optional<std::filesystem::path>& logFileURL) {
    LoggerConfig config;
    config.isDebug = environment.isDebugMode();
    config.destinations.insert(LoggerConfig::Destination::file(logFileURL));
    if (config.isDebug) {
        config.destinations.insert(LoggerConfig::Destination::console());
    }
    auto logger = std::make_shared<Logger>(config);
    logger->becomeFatalLogTarget();
    return logger;
}

}  // namespace trovix
