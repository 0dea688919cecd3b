#include "Core/Logging/ReopeningFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

namespace trovix {
ReopeningFileSink::ReopeningFileSink(std::filesystem::path path,
                                     std::chrono::steady_clock::duration presenceCheckInterval,
                                     std::size_t maximumHeldBytes, std::uint64_t rotationBytes)
    : path_(std::move(path)),
      presenceCheckInterval_(presenceCheckInterval),
      maximumHeldBytes_(maximumHeldBytes),
      rotationBytes_(rotationBytes) {}

ReopeningFileSink::~ReopeningFileSink() {
    flush_();
    close();
}

void ReopeningFileSink::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool ReopeningFileSink::ensureOpen() {
    const auto now = std::chrono::steady_clock::now();
    if (descriptor_ >= 0 && now - lastPresenceCheck_ < presenceCheckInterval_) {
        return true;
    }
    lastPresenceCheck_ = now;
    std::error_code error;
    if (descriptor_ >= 0 && std::filesystem::exists(path_, error)) {
        return true;
    }
    // Once the log has been open, its folder is never made again nor followed onto another
    // volume: a folder that went away with its drive leaves the log silent rather than written
    // under the bare mount point.
    struct stat folder {};
    const bool folderThere =
        ::stat(path_.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    if (folderDevice_ && (!folderThere || folder.st_dev != *folderDevice_)) {
        close();
        return false;
    }
    close();
    if (!folderThere) {
        std::filesystem::create_directories(path_.parent_path(), error);
    }
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
        if (!reportedFailure_) {
            reportedFailure_ = true;
            std::fprintf(stderr, "Logger: cannot write %s: %s\n", path_.c_str(),
                         std::strerror(errno));
        }
        return false;
    }
    reportedFailure_ = false;
    struct stat opened {};
    fileBytes_ =
        ::fstat(descriptor_, &opened) == 0 ? static_cast<std::uint64_t>(opened.st_size) : 0;
    if (::stat(path_.parent_path().c_str(), &folder) == 0) {
        folderDevice_ = folder.st_dev;
    }
    return true;
}

void ReopeningFileSink::dropOldestBeyondBound() {
    while (held_.size() > maximumHeldBytes_) {
        const auto lineEnd = held_.find('\n');
        const auto cut = lineEnd == std::string::npos ? held_.size() : lineEnd + 1;
        held_.erase(0, cut);
        ++droppedLines_;
    }
}

bool ReopeningFileSink::writeOut(std::string_view text, std::size_t& written) {
    written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor_, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            fileBytes_ += static_cast<std::uint64_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A full disk keeps the file: the same descriptor takes the lines once there is room.
        // Anything else (a lost device) reopens the path with the next line.
        if (count < 0 && errno != ENOSPC && errno != EDQUOT) {
            close();
        }
        return false;
    }
    return true;
}

void ReopeningFileSink::writeHeld() {
    std::size_t written = 0;
    if (droppedLines_ > 0) {
        const std::string note = "… " + std::to_string(droppedLines_) +
                                 " log lines were lost while they could not be written\n";
        const bool whole = writeOut(note, written);
        if (!whole && written == 0) {
            return;
        }
        droppedLines_ = 0;
        if (!whole) {
            return;
        }
    }
    writeOut(held_, written);
    held_.erase(0, written);
}

// Held lines go out whole, so the file ends at a line's end here.
void ReopeningFileSink::rotateWhenFull() {
    if (rotationBytes_ == 0 || descriptor_ < 0 || fileBytes_ < rotationBytes_ || !held_.empty()) {
        return;
    }
    const std::filesystem::path previous = path_.string() + ".1";
    if (::rename(path_.c_str(), previous.c_str()) != 0) {
        // Written on: a log that cannot be rotated is still worth more than none.
        if (!reportedRotationFailure_) {
            reportedRotationFailure_ = true;
            std::fprintf(stderr, "Logger: cannot rotate %s: %s\n", path_.c_str(),
                         std::strerror(errno));
        }
        fileBytes_ = 0;  // tried again once as much more is written
        return;
    }
    reportedRotationFailure_ = false;
    close();  // the next line opens a fresh file at the path
}

void ReopeningFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    held_.append(formatted.data(), formatted.size());
    dropOldestBeyondBound();
    // Each line goes out at once (a system call on the logging thread, a few a second): what
    // was said before a crash or a power cut is in the file.
    if (ensureOpen()) {
        writeHeld();
        rotateWhenFull();
    }
}

void ReopeningFileSink::flush_() {
    if ((!held_.empty() || droppedLines_ > 0) && ensureOpen()) {
        writeHeld();
        rotateWhenFull();
    }
}

}  // namespace trovix
