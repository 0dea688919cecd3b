#include "Platform/Security/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
        if (offset - dropped >= kDropEvery) {
            posix_fadvise(descriptor, dropped, offset - dropped, POSIX_FADV_DONTNEED);
            dropped = offset;
        }
    }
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

}  // namespace trovix
