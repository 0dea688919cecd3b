#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace trovix {

enum class ExportOutcome {
    copied,
    cancelled,
    targetFull,
    tooLargeForTarget,  // the drive's file system takes no file this large (FAT32: 4 GiB)
    targetUnavailable,
    sourceUnreadable,
    failed
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::failed;
    std::filesystem::path destination;  // the copy, when there is one
    std::string detail;                 // the system's reason, for the log
};

// Copies a file into a folder (a USB stick, an SD card) so that a copy under the file's own name
// is always whole: it is written under a hidden temporary name, flushed to the device, then
// renamed; an existing file of that name is never replaced (" (2)" and on are tried instead).
// Cancelled, failed or interrupted copies leave no file behind. The source is only read.
class FileExporter {
public:
    using Progress = std::function<void(std::uint64_t copied, std::uint64_t total)>;

    // `name` is the copy's (PeopleNames gives the one a person reads); empty: the source's own.
    static ExportResult copy(const std::filesystem::path& source,
                             const std::filesystem::path& directory,
                             const std::atomic<bool>& cancelled, const Progress& progress,
                             const std::string& name = {});

    static constexpr std::size_t kChunkBytes = 1 << 20;
};

}  // namespace trovix
