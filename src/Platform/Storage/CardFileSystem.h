#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trovix {

// Whether a folder lies on a FAT or exFAT volume, the file systems memory cards come
// formatted with: they keep no journal and rewrite their allocation table as files grow, so
// a file written there is given its room up front. Found from the kernel's file system type,
// and for a FUSE mount from its type in the mount table or, where that says only "fuseblk",
// from the boot sector of its device (when it can be read).
struct CardFileSystem {
    bool fatFamily = false;  // FAT12/16/32 or exFAT
    bool fuse = false;       // served by a user-space driver
    std::string name;        // "exfat", "vfat", ... or the kernel's type; empty when unknown

    static CardFileSystem of(const std::filesystem::path& folder);

    // What a volume's first sector says it holds ("exfat", "vfat"), empty for anything else.
    static std::string fromBootSector(std::string_view sector);
    // The mount-table line (/proc/self/mountinfo) of the mount holding `folder`'s device
    // (major:minor), or empty.
    static std::string mountLine(std::string_view mountInfo, unsigned major, unsigned minor);
};

}  // namespace trovix
