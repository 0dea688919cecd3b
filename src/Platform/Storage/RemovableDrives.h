#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

struct MountedDrive {
    std::filesystem::path mountPoint;
    std::string device;  // "/dev/sdb1"
};

// The mounted removable drives (USB sticks, SD cards) a file can be copied to: those mounted
// where desktops mount removable media (/media, /run/media) and those whose block device the
// kernel marks removable. Pseudo and network file systems never count.
class RemovableDrives {
public:
    // From the mount table's text ("/proc/self/mounts"); `isRemovableDevice` answers for a
    // block device such as "/dev/sdb1".
    static std::vector<MountedDrive> parse(
        std::string_view mounts, const std::function<bool(const std::string&)>& isRemovableDevice);
    // This machine's, now.
    static std::vector<MountedDrive> mounted();
    // The kernel's flag for the disk that holds a partition device ("/dev/sdb1" → sdb).
    static bool isRemovableBlockDevice(const std::string& device);
};

}  // namespace trovix
