/*
 * Tells whether a folder lies on a FAT or exFAT volume, going from the cheapest evidence to the
 * dearest. The magic number from statfs settles kernel-mounted volumes at once. For a FUSE mount
 * the folder's device number picks a line of the mount table, whose type may carry the driver's
 * name after a dot; only a bare "fuseblk" leads to reading the device's first sector. A step that
 * fails returns what is known so far, so an empty name means undetermined.
 */
#include "Platform/Storage/CardFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

namespace trovix {
namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

bool isFatName(const std::string& name) {
    return name == "vfat" || name == "msdos" || name == "fat" || name == "exfat" ||
           name == "fusefat" || name == "umsdos";
}

}  // namespace

std::string CardFileSystem::fromBootSector(std::string_view sector) {
    // The length is tested first: the bytes at 510 and 511 are indexed unchecked, and substr
    // throws when its start lies past the end.
    if (sector.size() < 512 || static_cast<unsigned char>(sector[510]) != 0x55 ||
        static_cast<unsigned char>(sector[511]) != 0xAA) {
        return {};
    }
    if (sector.substr(3, 8) == "EXFAT   ") {
        return "exfat";
    }
    // FAT32 names itself at 82, FAT12 and FAT16 at 54.
    if (sector.substr(82, 5) == "FAT32" || sector.substr(54, 3) == "FAT") {
        return "vfat";
    }
    return {};
}

// The third field of each line is compared whole, so device 8:1 does not match a line for 8:17.
// When several mounts share the device, the first line wins.
std::string CardFileSystem::mountLine(std::string_view mountInfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string numbers;
        if (fields >> id >> parent >> numbers && numbers == device) {
            return line;
        }
    }
    return {};
}

CardFileSystem CardFileSystem::of(const std::filesystem::path& folder) {
    CardFileSystem result;
    struct statfs volume {};
    struct stat node {};
    if (::statfs(folder.c_str(), &volume) != 0 || ::stat(folder.c_str(), &node) != 0) {
        return result;
    }
    const auto magic = static_cast<long>(volume.f_type);
    if (magic == kMsdosMagic || magic == kExfatMagic) {
        result.fatFamily = true;
        result.name = magic == kExfatMagic ? "exfat" : "vfat";
        return result;
    }
    // Any other kernel file system ends here with fatFamily false and the name left empty.
    if (magic != kFuseMagic) {
        return result;
    }
    result.fuse = true;
    std::ifstream table("/proc/self/mountinfo");
    std::stringstream text;
    text << table.rdbuf();
    const std::string line = mountLine(text.str(), major(node.st_dev), minor(node.st_dev));
    // "... - fuseblk /dev/sdb1 rw,..." or "... - fuse.exfat /dev/sdb1 ...".
    const auto separator = line.find(" - ");
    if (separator == std::string::npos) {
        return result;
    }
    std::istringstream after(line.substr(separator + 3));
    std::string type;
    std::string source;
    after >> type >> source;
    // "fuse.exfat" gives the subtype "exfat"; "fuseblk" has no dot and gives an empty one, which
    // leaves the question to the boot sector.
    const auto dot = type.find('.');
    const std::string subtype = dot == std::string::npos ? std::string() : type.substr(dot + 1);
    if (!subtype.empty()) {
        result.name = subtype;
        // A named driver is final even when it is not FAT: "fuse.sshfs" keeps the name "sshfs"
        // with fatFamily false.
        result.fatFamily = isFatName(subtype);
        return result;
    }
    // A block device's driver that did not give its type: the device's first sector tells.
    if (type == "fuseblk" && source.rfind("/dev/", 0) == 0) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::array<char, 512> sector{};
            const auto got = ::pread(fd, sector.data(), sector.size(), 0);
            ::close(fd);
            // A short read leaves the name empty rather than judging a sector padded with zeros.
            if (got == static_cast<ssize_t>(sector.size())) {
                result.name = fromBootSector(std::string_view(sector.data(), sector.size()));
                result.fatFamily = !result.name.empty();
            }
        }
    }
    return result;
}

}  // namespace trovix
