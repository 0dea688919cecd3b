/*
 * Finds the UUID of the file system under a path. uuidOf drives the rest: it takes the path's
 * device number, has sourceOf look up the mount's source, and asks uuidByLink for a matching udev
 * link. Only when no link matches does it read the start of the source and let uuidInHeader
 * recognise the format. Any step that fails gives no UUID rather than an error, and nothing is
 * cached between calls.
 */
#include "Platform/Storage/VolumeIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace trovix {
namespace {

// Enough for every layout examined: the furthest field, the ext UUID, ends at 1024 + 104 + 16 =
// 1144.
constexpr std::size_t kHeaderBytes = 2048;

// char may be signed, so a raw 0xEF could compare as a negative number; the cast prevents that.
// The offset is not checked, so callers must keep it within the header.
std::uint8_t byteAt(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
}

// "1A2B-3C4D" from a little-endian serial at `offset`, as blkid writes it.
std::string serialAt(std::string_view header, std::size_t offset) {
    char text[10];
    // The highest byte is stored last, so the bytes 4D 3C 2B 1A are printed from the end as
    // "1A2B-3C4D".
    std::snprintf(text, sizeof text, "%02X%02X-%02X%02X", byteAt(header, offset + 3),
                  byteAt(header, offset + 2), byteAt(header, offset + 1), byteAt(header, offset));
    return text;
}

// Mount-table fields escape spaces and the like as octal: "\040".
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t index = 0; index < field.size(); ++index) {
        // Three characters must follow the backslash, and all must be octal digits; otherwise the
        // backslash is kept as it stands. "/my\040disk" becomes "/my disk".
        if (field[index] == '\\' && index + 3 < field.size()) {
            const auto digits = field.substr(index + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(std::string(digits), nullptr, 8)));
                index += 3;
                continue;
            }
        }
        out.push_back(field[index]);
    }
    return out;
}

}  // namespace

std::optional<std::string> VolumeIdentity::sourceOf(dev_t device, std::string_view mountinfo) {
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source options
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != wanted) {
            continue;
        }
        // The number of optional fields varies from line to line, so the type and source are found
        // from the separator, not by counting fields.
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(separator + 3));
        std::string type, source;
        if (tail >> type >> source) {
            found = unescaped(source);  // the last mount over the same device is the one seen
        }
    }
    return found;
}

std::optional<std::string> VolumeIdentity::uuidInHeader(std::string_view header) {
    // Every fixed offset below relies on this length; a shorter header is refused whole, even if
    // it would hold a FAT serial.
    if (header.size() < kHeaderBytes) {
        return std::nullopt;
    }
    if (header.substr(3, 8) == "EXFAT   ") {
        return serialAt(header, 100);
    }
    // The byte just before the serial must be 0x29, otherwise the serial is not taken. The FAT12
    // and FAT16 layout below follows the same rule at its own offsets.
    if (header.substr(82, 8) == "FAT32   " && byteAt(header, 66) == 0x29) {
        return serialAt(header, 67);
    }
    if ((header.substr(54, 8) == "FAT16   " || header.substr(54, 8) == "FAT12   ") &&
        byteAt(header, 38) == 0x29) {
        return serialAt(header, 39);
    }
    constexpr std::size_t superblock = 1024;
    // The ext superblock starts 1024 bytes into the volume, and its magic number 0xEF53 is stored
    // low byte first.
    if (byteAt(header, superblock + 56) == 0x53 && byteAt(header, superblock + 57) == 0xEF) {
        const std::size_t uuid = superblock + 104;
        std::string text;
        for (std::size_t index = 0; index < 16; ++index) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byteAt(header, uuid + index));
            text += digits;
            // Dashes after 4, 6, 8 and 10 bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
            if (index == 3 || index == 5 || index == 7 || index == 9) {
                text += '-';
            }
        }
        // A UUID of zeros identifies nothing: volumes without one would all look the same.
        if (text != "00000000-0000-0000-0000-000000000000") {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> VolumeIdentity::uuidByLink(const std::filesystem::path& source,
                                                      const std::filesystem::path& byUuidFolder) {
    std::error_code error;
    const auto target = std::filesystem::canonical(source, error);
    if (error) {
        return std::nullopt;
    }
    for (std::filesystem::directory_iterator entry(byUuidFolder, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        // Both sides are fully resolved, so two different links to one device node compare equal.
        // A dangling link only sets `ignored` and is passed over.
        if (std::filesystem::canonical(entry->path(), ignored) == target && !ignored) {
            return entry->path().filename().string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> VolumeIdentity::uuidOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    std::ifstream mountinfo("/proc/self/mountinfo");
    const std::string table((std::istreambuf_iterator<char>(mountinfo)), {});
    const auto source = sourceOf(status.st_dev, table);
    if (!source || source->empty() || source->front() != '/') {
        return std::nullopt;  // tmpfs, overlay and the like: nothing to read a UUID from
    }
    // The links come first because following them needs no right to read the device itself.
    if (auto linked = uuidByLink(*source, "/dev/disk/by-uuid")) {
        return linked;
    }
    // Only a block device or an image file is read, never a fifo or a character device.
    struct stat sourceStatus {};
    if (::stat(source->c_str(), &sourceStatus) != 0 ||
        !(S_ISBLK(sourceStatus.st_mode) || S_ISREG(sourceStatus.st_mode))) {
        return std::nullopt;
    }
    const int descriptor = ::open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string header(kHeaderBytes, '\0');
    const ssize_t got = ::pread(descriptor, header.data(), header.size(), 0);
    ::close(descriptor);
    // A source shorter than 2048 bytes is refused here, so zeros left in the buffer are never
    // taken for its content.
    if (got != static_cast<ssize_t>(header.size())) {
        return std::nullopt;
    }
    return uuidInHeader(header);
}

}  // namespace trovix
