/*
 * Hashes a file by filling a 1 MiB buffer with pread and feeding each piece to signing::Sha256,
 * while a running offset counts the bytes and becomes the reported size. The path overload opens
 * the file and leaves the reading to the descriptor overload. digestFromDevice first tries
 * hashAligned on an O_DIRECT descriptor, and goes through that same descriptor overload when
 * direct reads are refused. A failure comes back as nullopt with a message in `error`.
 */
#include "Platform/Security/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Security/Signing.h"

namespace trovix {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
constexpr off_t kDropEvery = 8 << 20;  // the cache is let go in pieces, not a call per read

}  // namespace

std::optional<FileDigest> digestOf(int descriptor, std::string& error) {
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(kBufferBytes);
    signing::Sha256 hash;
    off_t offset = 0;
    off_t dropped = 0;
    for (;;) {
        // A short read is no special case: the offset moves on by what came, and only a read of 0
        // bytes ends the loop. pread leaves the descriptor's own position alone.
        const ssize_t got = pread(descriptor, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        hash.update(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
        // With full reads, the eighth brings offset to 8 MiB: bytes 0 to 8 MiB are dropped and the
        // count starts again from there.
        if (offset - dropped >= kDropEvery) {
            posix_fadvise(descriptor, dropped, offset - dropped, POSIX_FADV_DONTNEED);
            dropped = offset;
        }
    }
    // Length 0 means up to the end of the file, which takes in the last piece under 8 MiB.
    posix_fadvise(descriptor, dropped, 0, POSIX_FADV_DONTNEED);
    return FileDigest{hash.finishHex(), static_cast<std::int64_t>(offset)};
}

std::optional<FileDigest> digestOf(const std::filesystem::path& file, std::string& error) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    auto digest = digestOf(descriptor, error);
    close(descriptor);
    return digest;
}

namespace {

// Reads `descriptor` through an aligned buffer, as O_DIRECT wants; false with `error` set when a
// read fails, with EINVAL left in `errno` when the file system does not take direct reads.
bool hashAligned(int descriptor, signing::Sha256& hash, off_t& offset, std::string& error) {
    constexpr std::size_t alignment = 4096;
    void* memory = std::aligned_alloc(alignment, kBufferBytes);
    if (!memory) {
        error = "out of memory";
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(memory);
    bool read = true;
    for (;;) {
        const ssize_t got = pread(descriptor, buffer, kBufferBytes, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            read = false;
            break;
        }
        if (got == 0) {
            break;
        }
        hash.update(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    // free may change errno, and digestFromDevice still has to tell EINVAL from other failures.
    const int readError = errno;
    std::free(memory);
    errno = readError;
    return read;
}

}  // namespace

std::optional<FileDigest> digestFromDevice(const std::filesystem::path& file, std::string& error) {
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECT);
    if (descriptor >= 0) {
        signing::Sha256 hash;
        off_t offset = 0;
        if (hashAligned(descriptor, hash, offset, error)) {
            close(descriptor);
            return FileDigest{hash.finishHex(), static_cast<std::int64_t>(offset)};
        }
        // Only a refusal before the first byte leads to the second attempt, which hashes from a
        // fresh state; EINVAL further on is a failed read. Worked out before close, which may
        // change errno.
        const bool refused = errno == EINVAL && offset == 0;
        close(descriptor);
        if (!refused) {
            return std::nullopt;
        }
    }
    descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Pages still dirty would be kept by the cache, and read back instead of the device's.
    fdatasync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    auto digest = digestOf(descriptor, error);
    close(descriptor);
    return digest;
}

}  // namespace trovix
