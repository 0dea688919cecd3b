#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Services/DeviceStorageProvider/DeviceStorageStatistics.h"

namespace trovix {

// The two segment folders, the file operations on them and the storage figures. File
// operations log their outcome and report nothing back. Main thread only.
class IDeviceStorageProvider {
public:
    // Below this much free space nothing more is recorded.
    static constexpr std::int64_t kMinimumFreeSpace = 5242880;  // 5 MiB

    virtual ~IDeviceStorageProvider() = default;

    virtual const std::filesystem::path& tempRecordsDirectory() const = 0;
    virtual const std::filesystem::path& recordsDirectory() const = 0;
    virtual std::optional<std::int64_t> freeSpace() const = 0;
    virtual DeviceStorageStatistics statistics() const = 0;
    virtual std::vector<std::filesystem::path> contentsOfDirectory(
        const std::filesystem::path& directory) const = 0;
    virtual void remove(const std::filesystem::path& url) = 0;
    virtual void move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Whether a folder is there (a drive pulled out takes the segment folders with it).
    virtual bool isFolder(const std::filesystem::path& folder) const {
        std::error_code error;
        return std::filesystem::is_directory(folder, error);
    }
    // Whether anything at all is there (a link counts, wherever it points).
    virtual bool exists(const std::filesystem::path& path) const {
        std::error_code error;
        return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found;
    }
    // Whether `path`, or the nearest folder above it that is there, can be written to (a
    // read-only mount, an immutable folder, missing rights say no).
    virtual bool isWritable(const std::filesystem::path& path) const {
        std::error_code error;
        std::filesystem::path nearest = path;
        while (!nearest.empty() && std::filesystem::symlink_status(nearest, error).type() ==
                                       std::filesystem::file_type::not_found) {
            if (nearest == nearest.parent_path()) {
                break;
            }
            nearest = nearest.parent_path();
        }
        return !nearest.empty() && ::access(nearest.c_str(), W_OK) == 0;
    }
    // The size of a file; none when it cannot be read.
    virtual std::optional<std::int64_t> fileSize(const std::filesystem::path& file) const {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(size));
    }

    // The folder the segment folders are in (a memory card's, or the internal one).
    virtual std::filesystem::path documentsDirectory() const {
        return tempRecordsDirectory().parent_path();
    }
    // The documents folder's file system as it is now: none when the folder cannot be reached
    // (gone with its card, or its driver gone); another one than before, when something else
    // was mounted there meanwhile.
    virtual std::optional<std::uint64_t> documentsVolume() const { return std::nullopt; }
    // Makes the segment folders in the documents folder when that folder is there (a card
    // put back); false when they cannot be there.
    virtual bool ensureFolders() { return isFolder(tempRecordsDirectory()); }
    // Writes a few bytes beside the loop, synced, and removes them: 0 when the card takes
    // them, else the error (EROFS for a card the kernel made read-only, EIO for one failing).
    virtual int writeCheck() const { return 0; }

    // Full when free space is unknown or below the minimum; exactly the minimum is not full.
    bool isStorageFull() const {
        const auto free = freeSpace();
        return !free || *free < kMinimumFreeSpace;
    }
};

}  // namespace trovix
