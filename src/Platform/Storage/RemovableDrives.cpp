#include "Platform/Storage/RemovableDrives.h"

#include <fstream>
#include <set>
#include <sstream>

namespace trovix {

namespace {

// The mount table writes blanks and a few other characters as octal escapes ("\040").
std::string unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                text.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        text.push_back(field[i]);
    }
    return text;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<MountedDrive> RemovableDrives::parse(
    std::string_view mounts, const std::function<bool(const std::string&)>& isRemovableDevice) {
    static const std::set<std::string> kDriveFileSystems{
        "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "ext2", "ext3",
        "ext4", "btrfs", "xfs",  "f2fs",  "hfsplus", "udf",  "iso9660"};
    std::vector<MountedDrive> drives;
    std::istringstream lines{std::string(mounts)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        std::string type;
        if (!(fields >> device >> mountPoint >> type) || !kDriveFileSystems.count(type)) {
            continue;
        }
        device = unescape(device);
        mountPoint = unescape(mountPoint);
        const bool underMediaFolder =
            startsWith(mountPoint, "/media/") || startsWith(mountPoint, "/run/media/");
        const bool blockDevice = startsWith(device, "/dev/");
        if (blockDevice && (underMediaFolder || isRemovableDevice(device))) {
            drives.push_back({mountPoint, device});
        }
    }
    return drives;
}

std::vector<MountedDrive> RemovableDrives::mounted() {
    std::ifstream table("/proc/self/mounts");
    std::stringstream text;
    text << table.rdbuf();
    return parse(text.str(), isRemovableBlockDevice);
}

bool RemovableDrives::isRemovableBlockDevice(const std::string& device) {
    std::error_code error;
    // /sys/class/block/<partition> links into the disk's folder; the disk has the flag.
    const auto name = std::filesystem::path(device).filename();
    auto node = std::filesystem::canonical("/sys/class/block" / name, error);
    if (error) {
        return false;
    }
    for (int level = 0; level < 2; ++level, node = node.parent_path()) {
        std::ifstream flag(node / "removable");
        int removable = 0;
        if (flag >> removable) {
            return removable == 1;
        }
    }
    return false;
}

}  // namespace trovix
