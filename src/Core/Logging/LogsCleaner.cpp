/*
 * Removes a file that has outgrown a limit, using the error_code overloads so that filesystem
 * failures are printed instead of thrown.
 */
#include "Core/Logging/LogsCleaner.h"

#include <cstdio>
#include <system_error>

namespace trovix {
namespace {

void reportFailure(const std::error_code& error) {
    std::printf("LogsCleaner failed with %s\n", error.message().c_str());
    std::fflush(stdout);
}

}  // namespace

LogsCleaner::LogsCleaner(std::optional<std::filesystem::path> url, LogsCleanerPolicy policy)
    : url_(std::move(url)), policy_(policy) {}

void LogsCleaner::configure(const LaunchOptions*) {
    if (!url_) {
        return;
    }
    std::error_code error;
    // An error here also reads as false, so it ends the step silently.
    if (!std::filesystem::exists(*url_, error)) {
        return;
    }
    const std::uintmax_t size = std::filesystem::file_size(*url_, error);
    if (error) {
        reportFailure(error);
        return;
    }
    // A file of exactly maxFileSize bytes stays.
    if (size <= policy_.maxFileSize) {
        return;
    }
    // remove returns false without an error when the file vanished after the check, so an error is
    // made up for the report.
    if (!std::filesystem::remove(*url_, error) || error) {
        reportFailure(error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

}  // namespace trovix
