#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trovix {

// The largest file a volume's file system takes, where it is small enough to matter to a
// recorder: FAT12/16/32 keep a file's size in 32 bits. exFAT, ext4 and the others have no
// limit a segment could reach.
struct LargestFile {
    static constexpr std::uint64_t kFat = 0xFFFFFFFF;  // 4 GiB less a byte

    // By the file system's name as the kernel or its FUSE driver gives it ("vfat", "msdos",
    // "fusefat"); none for any other.
    static std::optional<std::uint64_t> forFileSystem(std::string_view name);
    // A number of bytes as the environment gives it (digits only, more than zero); none for
    // anything else.
    static std::optional<std::uint64_t> parse(const char* text);
    // That of the volume holding `folder`. TROVIX_LARGEST_FILE (bytes), when it holds one, is
    // used instead: measurements and tests split segments without writing gigabytes.
    static std::optional<std::uint64_t> of(const std::filesystem::path& folder);
};

}  // namespace trovix
