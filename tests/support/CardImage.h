#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trovix::testing {

// A memory card as a car computer sees one: an image file of the test's own on a loop device,
// formatted and mounted as it comes from the shop. exFAT and FAT32 go through their FUSE
// drivers (this kernel has no FAT driver of its own), ext4 through the kernel. Everything
// needs root; the destructor unmounts, ends the driver and frees the loop device whatever
// state the test left the card in.
class CardImage {
public:
    enum class Kind { exfat, fat32, ext4 };

    // Why a card of this kind cannot be made here (not root, no /dev/fuse, no loop devices,
    // a tool missing); empty when it can. For GTEST_SKIP.
    static std::string unavailable(Kind kind);
    static const char* name(Kind kind);

    // The image and its mount point go in `folder`; the card is formatted but not mounted.
    // `ok()` says whether that worked, `lastError()` why not.
    CardImage(const std::filesystem::path& folder, Kind kind, std::uint64_t megabytes = 256);
    ~CardImage();
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    bool ok() const { return lastError_.empty(); }
    const std::string& lastError() const { return lastError_; }
    Kind kind() const { return kind_; }

    // Mounts the card (again). A card pulled or cut before is put back once the old mount has
    // let go of the device (the recorder closed what it had open on it): waits up to
    // `seconds` for that.
    bool mount(double seconds = 20);
    // A clean unmount: everything written reaches the image.
    bool unmount();
    // The card pulled out: the mount point is empty at once; whatever was open on the card
    // stays open on the detached file system until it is closed.
    bool lazyUnmount();
    // The power cut for a FUSE card: its driver ends by SIGKILL with whatever it had not yet
    // written, and every call on the mount fails with ENOTCONN (or ECONNABORTED for a write
    // already queued). Returns once the driver is gone.
    bool killFuse();
    // ext4 as the kernel leaves a failing card: read-only at once (the journal aborted), with
    // files still open for writing on it; every write then fails with EROFS.
    bool remountReadOnly();

    struct Check {
        bool clean = false;  // the checker found nothing to repair
        int exitCode = -1;
        std::string output;
    };
    // The file system's own checker on the unmounted card (fsck.exfat -n, fsck.vfat -n,
    // e2fsck -fn), or with `repair` fixing what it finds. Unmounts the dead mount a cut left.
    Check fsck(bool repair = false);

    bool isMounted() const;
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    const std::filesystem::path& image() const { return image_; }
    // /dev/loopN; its /sys/block/loopN/stat counts what reached the device.
    const std::string& device() const { return device_; }
    // The FUSE driver's process while one is mounted, else -1.
    pid_t fusePid() const { return fusePid_; }
    // The file system's UUID as blkid reads it.
    std::string uuid() const;

private:
    bool run(const std::vector<std::string>& command, std::string* output = nullptr,
             int* exitCode = nullptr);
    bool detachDeadMount();
    bool waitDeviceFree(double seconds);
    pid_t findFusePid() const;
    bool fail(std::string why);

    Kind kind_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    pid_t fusePid_ = -1;
    std::string lastError_;
};

}  // namespace trovix::testing
