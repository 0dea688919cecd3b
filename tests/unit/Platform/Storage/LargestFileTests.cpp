/*
 * Checks two sources of a file size limit: the name of the file system, and a text giving a number
 * of bytes. Either gives an empty optional when it has no figure to offer.
 */
#include <gtest/gtest.h>

#include "Platform/Storage/LargestFile.h"

namespace trovix {
namespace {

// FAT's 32-bit file sizes, by every name its drivers give; no limit for the others.
TEST(LargestFileTest, ByTheFileSystemsName) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> largest;
    };
    // Names are matched exactly, case included: "vfat" has the limit, "VFAT" and the empty name
    // have none.
    const Case cases[] = {
        {"vfat", LargestFile::kFat}, {"msdos", LargestFile::kFat}, {"fusefat", LargestFile::kFat},
        {"exfat", std::nullopt},     {"ext4", std::nullopt},       {"fuseblk", std::nullopt},
        {"tmpfs", std::nullopt},     {"", std::nullopt},           {"VFAT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LargestFile::forFileSystem(c.name), c.largest);
    }
    // 4294967295 bytes, the largest size 32 bits can hold: one byte more would need a 33rd bit.
    EXPECT_EQ(LargestFile::kFat, (std::uint64_t{1} << 32) - 1);
}

// The environment's figure: a plain number of bytes or nothing.
TEST(LargestFileTest, ParsesOnlyAPlainNumberOfBytes) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    // 18446744073709551609 is 2^64 - 7 and still fits; the row of nines does not, and must give
    // nothing rather than wrap round.
    const Case cases[] = {
        {"4000000", 4000000},
        {"1", 1},
        {"18446744073709551609", 18446744073709551609ull},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"4M", std::nullopt},
        {" 40", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LargestFile::parse(c.text), c.bytes);
    }
    EXPECT_EQ(LargestFile::parse(nullptr), std::nullopt);
}

}  // namespace
}  // namespace trovix
