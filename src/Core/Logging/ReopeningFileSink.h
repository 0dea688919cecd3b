#pragma once

#include <spdlog/sinks/base_sink.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// Appends to one log file. When the file disappears underneath (the log cleaner removed it at
// launch, or the user deleted it), the next line goes to a fresh file at the same path rather
// than into an unlinked one. A file that cannot be opened makes the sink silent, never fatal;
// so does a folder that is gone or now lies on another volume (its drive was taken out).
//
// Lines that cannot be written yet (the disk is full) are held and written once there is room
// again: what the recorder said while the disk was full is what its user needs to read later.
// The held lines are bounded; past the bound the oldest go and the file says how many.
//
// A file that has grown to the rotation size is renamed "<name>.1" (replacing the one before)
// after a whole line, and the next line starts a fresh file: the log stays bounded while the
// program runs, and its newest lines are always in the file of its name.
class ReopeningFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::size_t kDefaultHeldBytes = 1 << 20;

    // `presenceCheckInterval`: how often the path is checked for a removed file; checking costs
    // a system call, and once a second is plenty to notice a removal.
    // `rotationBytes`: 0 never rotates.
    explicit ReopeningFileSink(
        std::filesystem::path path,
        std::chrono::steady_clock::duration presenceCheckInterval = std::chrono::seconds(1),
        std::size_t maximumHeldBytes = kDefaultHeldBytes, std::uint64_t rotationBytes = 0);
    ~ReopeningFileSink() override;

    ReopeningFileSink(const ReopeningFileSink&) = delete;
    ReopeningFileSink& operator=(const ReopeningFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    bool ensureOpen();
    void close();
    // Writes as much of `text` as the file takes; false when it took less than all of it.
    bool writeOut(std::string_view text, std::size_t& written);
    void writeHeld();
    void dropOldestBeyondBound();
    void rotateWhenFull();

    const std::filesystem::path path_;
    const std::chrono::steady_clock::duration presenceCheckInterval_;
    const std::size_t maximumHeldBytes_;
    const std::uint64_t rotationBytes_;
    int descriptor_ = -1;
    std::uint64_t fileBytes_ = 0;  // in the open file
    bool reportedRotationFailure_ = false;
    bool reportedFailure_ = false;
    std::optional<dev_t> folderDevice_;  // the folder's volume when the file was first opened
    std::chrono::steady_clock::time_point lastPresenceCheck_{};
    std::string held_;  // formatted lines not in the file yet
    std::size_t droppedLines_ = 0;
};

}  // namespace trovix
