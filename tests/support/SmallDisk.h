#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace trovix::testing {

// A small file system of the test's own mounted on a folder (mounting needs root), unmounted at
// the end: tmpfs, or an ext4 image on a loop device (the file system of most car computers'
// storage).
class SmallDisk {
public:
    enum class Kind { tmpfs, ext4 };

    SmallDisk(const std::filesystem::path& folder, const std::string& size, Kind kind = Kind::tmpfs)
        : folder_(folder) {
        std::filesystem::create_directories(folder);
        if (kind == Kind::tmpfs) {
            mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
            return;
        }
        image_ = folder;
        image_ += ".ext4";
        const std::string make = "truncate -s " + size + " '" + image_.string() +
                                 "' && mkfs.ext4 -q -F -m 0 '" + image_.string() +
                                 "' && mount -o loop '" + image_.string() + "' '" +
                                 folder.string() + "'";
        mounted_ = std::system(make.c_str()) == 0;
    }
    ~SmallDisk() {
        unmount();
        if (!image_.empty()) {
            std::filesystem::remove(image_);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted_; }
    // As a drive pulled out: gone at once, whatever is still open on it.
    void unmount() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    std::int64_t freeBytes() const {
        struct statvfs volume {};
        ::statvfs(folder_.c_str(), &volume);
        return static_cast<std::int64_t>(volume.f_bavail) *
               static_cast<std::int64_t>(volume.f_frsize);
    }
    // Another program takes space until `free` bytes are left (0: until the disk is full).
    void fillLeaving(std::int64_t free) const {
        std::ofstream filler(fillerFile(), std::ios::binary | std::ios::app);
        const std::string block(1 << 16, 'x');
        for (std::int64_t take = freeBytes() - free; take > 0 && filler;
             take -= static_cast<std::int64_t>(block.size())) {
            filler.write(block.data(),
                         static_cast<std::streamsize>(std::min<std::int64_t>(take, block.size())));
            filler.flush();
        }
    }
    void removeFiller() const { std::filesystem::remove(fillerFile()); }

private:
    std::filesystem::path fillerFile() const { return folder_ / "other-files"; }

    std::filesystem::path folder_;
    std::filesystem::path image_;
    bool mounted_ = false;
};

}  // namespace trovix::testing
