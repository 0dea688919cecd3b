#include "Platform/Storage/StatvfsVolumeSpace.h"

#include <sys/statvfs.h>

#include <limits>

namespace trovix {
namespace {

std::optional<std::int64_t> blocksToBytes(unsigned long long blocks, unsigned long blockSize) {
    const unsigned long long limit = std::numeric_limits<std::int64_t>::max();
    if (blockSize != 0 && blocks > limit / blockSize) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(blocks * blockSize);
}

}  // namespace

std::optional<std::int64_t> StatvfsVolumeSpace::totalSpace(
    const std::filesystem::path& path) const {
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return blocksToBytes(info.f_blocks, info.f_frsize);
}

std::optional<std::int64_t> StatvfsVolumeSpace::freeSpace(const std::filesystem::path& path) const {
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return blocksToBytes(info.f_bavail, info.f_frsize);
}

}  // namespace trovix
