#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace trovix {

// Size and free space of the volume holding a path; absent when they cannot be read.
class IVolumeSpace {
public:
    virtual ~IVolumeSpace() = default;
    virtual std::optional<std::int64_t> totalSpace(const std::filesystem::path& path) const = 0;
    virtual std::optional<std::int64_t> freeSpace(const std::filesystem::path& path) const = 0;
};

}  // namespace trovix
