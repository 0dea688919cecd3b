#pragma once

#include "Platform/Storage/IVolumeSpace.h"

namespace trovix {

// statvfs: free space is what an ordinary user may still write (blocks available), not the
// blocks kept back for root.
class StatvfsVolumeSpace final : public IVolumeSpace {
public:
    std::optional<std::int64_t> totalSpace(const std::filesystem::path& path) const override;
    std::optional<std::int64_t> freeSpace(const std::filesystem::path& path) const override;
};

}  // namespace trovix
