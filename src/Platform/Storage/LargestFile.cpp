#include "Platform/Storage/LargestFile.h"

#include <sys/statfs.h>

#include <cstdlib>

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
    constexpr long kMsdosMagic = 0x4d44;
    struct statfs volume {};
    if (::statfs(folder.c_str(), &volume) == 0 && static_cast<long>(volume.f_type) == kMsdosMagic) {
        return kFat;
    }
    return std::nullopt;
}

}  // namespace trovix
