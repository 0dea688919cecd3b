#include <gtest/gtest.h>

#include "Platform/Storage/RemovableDrives.h"

namespace trovix {
namespace {

TEST(RemovableDrivesTest, OnlyDrivesAUserCouldPullOutAreOffered) {
    const char* mounts =
        "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/driver/CAR\\040STICK vfat rw,nosuid 0 0\n"
        "/dev/mmcblk0p1 /mnt/sd exfat rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "//nas/share /media/nas cifs rw 0 0\n"
        "/dev/sdd1 /run/media/driver/USB ntfs3 rw 0 0\n"
        "garbage\n";
    const auto removable = [](const std::string& device) {
        return device == "/dev/mmcblk0p1";  // the card reader; sdc is a fixed disk
    };
    const auto drives = RemovableDrives::parse(mounts, removable);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].mountPoint, "/media/driver/CAR STICK") << "octal escapes undone";
    EXPECT_EQ(drives[0].device, "/dev/sdb1");
    EXPECT_EQ(drives[1].mountPoint, "/mnt/sd");
    EXPECT_EQ(drives[2].mountPoint, "/run/media/driver/USB");
}

TEST(RemovableDrivesTest, AnUnknownDeviceIsNotRemovable) {
    EXPECT_FALSE(RemovableDrives::isRemovableBlockDevice("/dev/no-such-disk"));
}

}  // namespace
}  // namespace trovix
