// The largest file of a card's file system as the recorder finds it on real mounts: FAT32
// through its FUSE driver (whose mount names its type), exFAT through its own (a bare
// "fuseblk", known by its boot sector) and ext4 on a loop device.
#include <gtest/gtest.h>

#include "CardImage.h"
#include "Platform/Storage/LargestFile.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::CardImage;

TEST(LargestFileTest, OnlyAFat32CardLimitsAFile) {
    struct Case {
        CardImage::Kind kind;
        std::optional<std::uint64_t> largest;
    };
    const Case cases[] = {
        {CardImage::Kind::fat32, LargestFile::kFat},
        {CardImage::Kind::exfat, std::nullopt},
        {CardImage::Kind::ext4, std::nullopt},
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(CardImage::name(c.kind));
        if (const std::string why = CardImage::unavailable(c.kind); !why.empty()) {
            std::printf("not tried on %s: %s\n", CardImage::name(c.kind), why.c_str());
            continue;
        }
        testing::TemporaryDirectory folder;
        CardImage card(folder.path(), c.kind, 64);
        ASSERT_TRUE(card.ok()) << card.lastError();
        ASSERT_TRUE(card.mount()) << card.lastError();
        const auto videos = card.mountPoint() / "Documents" / ".dc_tmp";
        std::filesystem::create_directories(videos);
        EXPECT_EQ(LargestFile::of(videos), c.largest);
        ++tried;
    }
    if (tried == 0) {
        GTEST_SKIP() << "no card image can be mounted here";
    }
}

}  // namespace
}  // namespace trovix
