// The card's wear and read-back on real file systems: the card known by the UUID blkid reads,
// whatever the driver (exFAT and FAT32 through FUSE, ext4 through the kernel), and a byte
// changed on the card itself, under the file system, found by reading the segment back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "CardImage.h"
#include "Platform/Security/Signing.h"
#include "Platform/Storage/StatvfsVolumeSpace.h"
#include "Platform/Storage/VolumeIdentity.h"
#include "RecordingLogWriter.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/Evidence/SegmentHashChain.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::CardImage;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

std::string probedUuid(const std::filesystem::path& image) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("blkid -p -s UUID -o value '" + image.string() + "'").c_str(), "r"), ::pclose);
    std::string text;
    char buffer[128];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        text += buffer;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class CardHealthOnCardTest : public ::testing::TestWithParam<CardImage::Kind> {
protected:
    void SetUp() override {
        if (const std::string why = CardImage::unavailable(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        card_ = std::make_unique<CardImage>(folder_.path(), GetParam(), 64);
        ASSERT_TRUE(card_->ok()) << card_->lastError();
        ASSERT_TRUE(card_->mount()) << card_->lastError();
    }

    std::filesystem::path documents() const { return card_->mountPoint() / "Documents"; }

    testing::TemporaryDirectory folder_;
    testing::TemporaryDirectory settings_;
    std::unique_ptr<CardImage> card_;
};

TEST_P(CardHealthOnCardTest, TheCardIsKnownByItsUuidAndAByteChangedOnItIsFound) {
    const auto loop = documents() / ".dc_tmp";
    const auto saved = documents() / ".dc";
    std::filesystem::create_directories(loop);
    std::filesystem::create_directories(saved);
    const auto journal = documents() / SegmentHashChain::kFileName;
    auto log = std::make_shared<testing::RecordingLogWriter>();
    // Three segments as the loop leaves them: written, then hashed into the chain.
    std::vector<std::string> contents;
    {
        SegmentHashChain chain(journal, std::nullopt, log);
        for (int index = 0; index < 3; ++index) {
            contents.push_back(randomBytes(1 << 20, 10 + static_cast<unsigned>(index)));
            const auto name = std::to_string(index) + ".mov";
            std::ofstream(loop / name, std::ios::binary) << contents.back();
            ASSERT_TRUE(chain.appendSegment(name, 1 << 20, signing::sha256Hex(contents.back()),
                                            Date{0}, 60));
        }
    }
    // fusefat mounts under the source name "fusefat" and says no size: the card is then known
    // by an id of ours written on it, and its bytes are counted without a wear.
    const bool driverNamesDevice = GetParam() != CardImage::Kind::fat32;
    // Probed from the image itself: blkid's cache may still hold the UUID of an image another
    // test had on the same loop device a moment before.
    const std::string uuid = probedUuid(card_->image());
    ASSERT_FALSE(uuid.empty());
    if (driverNamesDevice) {
        EXPECT_EQ(VolumeIdentity::uuidOf(documents()), uuid) << "as blkid reads it";
    } else {
        EXPECT_FALSE(VolumeIdentity::uuidOf(documents()));
    }

    struct Clock final : IWallClock {
        Date now() const override { return Date{86400.0 * 9000}; }
    };
    std::vector<ReadBackResult> problems;
    const auto volume = std::make_shared<StatvfsVolumeSpace>();
    const CardHealth::Setup setup{documents(),
                                  saved,
                                  {loop, saved},
                                  journal,
                                  settings_.path() / CardHealth::kLedgerFileName,
                                  volume,
                                  std::make_shared<Clock>(),
                                  nullptr,
                                  log,
                                  [&](const ReadBackResult& result) { problems.push_back(result); },
                                  nullptr};
    {
        CardHealth health(setup);
        for (int index = 0; index < 3; ++index) {
            health.segmentWritten(1 << 20);
        }
        health.checkNow();
        health.waitUntilDone();
        const auto status = health.status();
        ASSERT_TRUE(status.wear);
        if (driverNamesDevice) {
            EXPECT_EQ(status.wear->uuid, uuid);
            EXPECT_GT(status.wear->capacity, 0);
            EXPECT_GT(status.wear->wearPercent, 0);
        } else {
            EXPECT_EQ(status.wear->uuid + "\n",
                      testing::readTextFile(saved / CardHealth::kIdFileName));
        }
        EXPECT_EQ(status.wear->capacity, volume->totalSpace(documents()).value_or(0));
        EXPECT_EQ(status.wear->bytesWritten, 3 << 20);
        EXPECT_DOUBLE_EQ(status.wear->endurance, CardWear::kDefaultEndurance);
        ASSERT_TRUE(status.lastCheck);
        EXPECT_EQ(status.lastCheck->name, "1.mov");
        EXPECT_EQ(status.lastCheck->outcome, ReadBackResult::Outcome::passed)
            << status.lastCheck->detail;
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(std::filesystem::exists(saved / CardHealth::kIdFileName), !driverNamesDevice)
            << "a volume with a UUID gets no id of ours";
    }

    // The card's flash returns one bit wrong in the oldest segment: changed in the image, under
    // the file system, which knows nothing of it.
    ASSERT_TRUE(card_->unmount()) << card_->lastError();
    {
        std::fstream image(card_->image(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(image)), {});
        const auto at = all.find(contents[0].substr(0, 4096));
        ASSERT_NE(at, std::string::npos) << "the segment's first block is in the image";
        image.seekp(static_cast<std::streamoff>(at + 1000));
        image.put(static_cast<char>(all[at + 1000] ^ 0x01));
    }
    ASSERT_TRUE(card_->mount()) << card_->lastError();
    CardHealth health(setup);
    health.checkNow();  // 1.mov was read by the one before; this one is new: starts again
    health.checkNow();
    health.waitUntilDone();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].name, "0.mov");
    EXPECT_EQ(problems[0].outcome, ReadBackResult::Outcome::mismatch);
    const auto status = health.status();
    ASSERT_TRUE(status.wear);
    EXPECT_EQ(status.wear->bytesWritten, 3 << 20) << "the count was kept on the internal disk";
    ASSERT_TRUE(status.lastCheck);
    EXPECT_EQ(status.lastCheck->outcome, ReadBackResult::Outcome::mismatch);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardHealthOnCardTest,
                         ::testing::Values(CardImage::Kind::exfat, CardImage::Kind::fat32,
                                           CardImage::Kind::ext4),
                         [](const auto& info) { return std::string(CardImage::name(info.param)); });

}  // namespace
}  // namespace trovix
