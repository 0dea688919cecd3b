#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace trovix {

// File operations that never throw: each reports its outcome as an error code.
class FileOperations {
public:
    // Entries of a directory, hidden ones included, no recursion.
    static std::vector<std::filesystem::path> contentsOfDirectory(
        const std::filesystem::path& directory, std::error_code& error);
    // Removes a file, or a directory with everything in it. A missing item is an error.
    static void remove(const std::filesystem::path& path, std::error_code& error);
    // Renames `from` to `to`, failing (and changing nothing) when `to` already exists.
    static void moveWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to, std::error_code& error);
    // Bytes in the regular files below `directory`; absent when it cannot be listed.
    static std::optional<std::int64_t> treeSize(const std::filesystem::path& directory);
    // The hidden file a new `file` is written into before it is renamed into place:
    // ".NAME.partial" in the same directory, so the rename stays within one file system.
    static std::filesystem::path hiddenPartialBeside(const std::filesystem::path& file);
    // Writes all `size` bytes to `descriptor`, again after a signal; false on an error.
    static bool writeAll(int descriptor, const void* data, std::size_t size);
    // Makes a rename in `folder` itself durable: without syncing the folder a power cut may
    // forget it.
    static void syncFolder(const std::filesystem::path& folder);
};

}  // namespace trovix
