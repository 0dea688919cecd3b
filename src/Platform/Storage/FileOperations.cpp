#include "Platform/Storage/FileOperations.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace trovix {

std::vector<std::filesystem::path> FileOperations::contentsOfDirectory(
    const std::filesystem::path& directory, std::error_code& error) {
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator iterator(directory, error);
    if (error) {
        return {};
    }
    for (const auto end = std::filesystem::directory_iterator(); iterator != end;
         iterator.increment(error)) {
        if (error) {
            return {};
        }
        entries.push_back(iterator->path());
    }
    return entries;
}

void FileOperations::remove(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (!error) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        return;
    }
    std::filesystem::remove_all(path, error);
}

void FileOperations::moveWithoutReplacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to, std::error_code& error) {
    error.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error = std::error_code(errno, std::generic_category());
        return;
    }
    // A file system without no-replace renames: check, then rename (the window between the
    // two is harmless here, nothing else writes into the segment folders).
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
        error = std::make_error_code(std::errc::file_exists);
        return;
    }
    std::filesystem::rename(from, to, error);
}

std::optional<std::int64_t> FileOperations::treeSize(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator iterator(
        directory, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (const auto end = std::filesystem::recursive_directory_iterator(); iterator != end;
         iterator.increment(error)) {
        if (error) {
            break;  // a folder vanished while walking: count what was seen
        }
        std::error_code sizeError;
        if (iterator->is_regular_file(sizeError)) {
            const auto size = iterator->file_size(sizeError);
            if (!sizeError) {
                total += static_cast<std::int64_t>(size);
            }
        }
    }
    return total;
}

std::filesystem::path FileOperations::hiddenPartialBeside(const std::filesystem::path& file) {
    std::string name(".");
    name.append(file.filename().string());
    name.append(".partial");
    return file.parent_path() / name;
}

bool FileOperations::writeAll(int descriptor, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(descriptor, bytes + written, size - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

void FileOperations::syncFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace trovix
