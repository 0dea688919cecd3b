#include "Platform/Storage/LargestFile.h"

#include <cstdlib>

#include "Platform/Storage/CardFileSystem.h"

namespace trovix {

std::optional<std::uint64_t> LargestFile::forFileSystem(std::string_view name) {
    if (name == "vfat" || name == "msdos" || name == "fat" || name == "fusefat" ||
        name == "umsdos") {
        return kFat;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> LargestFile::parse(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > (UINT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    return value > 0 ? std::optional(value) : std::nullopt;
}

std::optional<std::uint64_t> LargestFile::of(const std::filesystem::path& folder) {
    if (const auto given = parse(std::getenv("TROVIX_LARGEST_FILE"))) {
        return given;  // a value that is no number of bytes is not one: the volume says
    }
    // The kernel's type, a FUSE driver's in the mount table, or a bare "fuseblk"'s boot sector.
    return forFileSystem(CardFileSystem::of(folder).name);
}

}  // namespace trovix
