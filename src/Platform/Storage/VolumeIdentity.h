#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// Which file system a path is on, known again after the card was out of the car: its UUID as
// blkid says it ("1A2B-3C4D" for exFAT and FAT, "0b6e…-…" for ext4).
class VolumeIdentity {
public:
    // The source of the mount holding device `device` (a file's st_dev), from the text of
    // /proc/self/mountinfo: "/dev/sdb1", or what a FUSE file system was mounted from.
    static std::optional<std::string> sourceOf(dev_t device, std::string_view mountinfo);
    // The UUID in the first bytes of a volume (at least 2048): the exFAT or FAT volume serial,
    // the ext2/3/4 UUID. None for any other content.
    static std::optional<std::string> uuidInHeader(std::string_view header);
    // The name in `byUuidFolder` (/dev/disk/by-uuid) whose link leads to `source`.
    static std::optional<std::string> uuidByLink(const std::filesystem::path& source,
                                                 const std::filesystem::path& byUuidFolder);
    // The UUID of the file system holding `path`: by the links udev keeps, else read from the
    // start of the mount's source when it can be read. None when neither tells.
    static std::optional<std::string> uuidOf(const std::filesystem::path& path);
};

}  // namespace trovix
