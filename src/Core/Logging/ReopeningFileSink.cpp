#include "Core/Logging/ReopeningFileSink.h"

#include <spdlog/common.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

namespace trovix {
ReopeningFileSink::ReopeningFileSink(std::filesystem::path path,
                                     std::chrono::steady_clock::duration presenceCheckInterval)
    : path_(std::move(path)), presenceCheckInterval_(presenceCheckInterval) {}

bool ReopeningFileSink::ensureOpen() {
    const auto now = std::chrono::steady_clock::now();
    if (isOpen_ && now - lastPresenceCheck_ < presenceCheckInterval_) {
        return true;
    }
    lastPresenceCheck_ = now;
    std::error_code error;
    if (isOpen_ && std::filesystem::exists(path_, error)) {
        return true;
    }
    // Once the log has been open, its folder is never made again nor followed onto another
    // volume: a folder that went away with its drive leaves the log silent rather than written
    // under the bare mount point.
    struct stat folder {};
    const bool folderThere =
        ::stat(path_.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    if (folderDevice_ && (!folderThere || folder.st_dev != *folderDevice_)) {
        file_.close();
        isOpen_ = false;
        return false;
    }
    try {
        file_.close();
        file_.open(path_.string(), false);
        isOpen_ = true;
        reportedFailure_ = false;
        if (::stat(path_.parent_path().c_str(), &folder) == 0) {
            folderDevice_ = folder.st_dev;
        }
    } catch (const spdlog::spdlog_ex& failure) {
        isOpen_ = false;
        if (!reportedFailure_) {
            reportedFailure_ = true;
            std::fprintf(stderr, "Logger: cannot write %s: %s\n", path_.c_str(), failure.what());
        }
    }
    return isOpen_;
}

void ReopeningFileSink::sink_it_(const spdlog::details::log_msg& message) {
    if (!ensureOpen()) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    try {
        file_.write(formatted);
    } catch (const spdlog::spdlog_ex&) {
        isOpen_ = false;  // a full disk or a lost device: try to reopen with the next line
    }
}

void ReopeningFileSink::flush_() {
    if (isOpen_) {
        file_.flush();
    }
}

}  // namespace trovix
