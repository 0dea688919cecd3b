#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

namespace trovix {

// Appends to one log file. When the file disappears underneath (the log cleaner removed it at
// launch, or the user deleted it), the next line goes to a fresh file at the same path rather
// than into an unlinked one. A file that cannot be opened makes the sink silent, never fatal;
// so does a folder that is gone or now lies on another volume (its drive was taken out).
class ReopeningFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // `presenceCheckInterval`: how often the path is checked for a removed file; checking costs
    // a system call, and once a second is plenty to notice a removal.
    explicit ReopeningFileSink(
        std::filesystem::path path,
        std::chrono::steady_clock::duration presenceCheckInterval = std::chrono::seconds(1));

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    bool ensureOpen();

    const std::filesystem::path path_;
    const std::chrono::steady_clock::duration presenceCheckInterval_;
    spdlog::details::file_helper file_;
    bool isOpen_ = false;
    bool reportedFailure_ = false;
    std::optional<dev_t> folderDevice_;  // the folder's volume when the file was first opened
    std::chrono::steady_clock::time_point lastPresenceCheck_{};
};

}  // namespace trovix
