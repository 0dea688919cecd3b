#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// A file's SHA-256 and size, read once from start to end.
struct FileDigest {
    std::string sha256;  // lower-case hexadecimal
    std::int64_t size = 0;
};

// Reads through a fixed buffer, whatever the file's size, and tells the kernel that what was
// read will not be read again, so that hashing a long segment does not push the recorder's own
// pages out of the cache. `descriptor` is read from its start; it is not closed. None, with
// `error` set, when a read fails.
std::optional<FileDigest> digestOf(int descriptor, std::string& error);
std::optional<FileDigest> digestOf(const std::filesystem::path& file, std::string& error);

// The digest of what the storage device itself holds for `file`, not of the copy in the page
// cache: read with O_DIRECT where the file system takes it, else after its pages are written
// out and dropped from the cache.
std::optional<FileDigest> digestFromDevice(const std::filesystem::path& file, std::string& error);

}  // namespace trovix
