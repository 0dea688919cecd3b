// The card images the storage tests record on: what each way of losing a card does to the
// files on it, as the recorder will meet it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "CardImage.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::CardImage;

// The sequence of mt19937 is fixed by the standard, so a seed gives the same bytes on each run and
// a failure can be repeated. Each test file gets its own seed, so one file's content cannot pass
// for another's.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Each call yields 32 bits and the cast keeps the low eight, so zero bytes occur too: the
        // string's size, not a terminator, marks its end.
        byte = static_cast<char>(random());
    }
    return bytes;
}

class CardImageTest : public ::testing::TestWithParam<CardImage::Kind> {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies may use card_
    // as a mounted card without checking it.
    void SetUp() override {
        if (const std::string why = CardImage::unavailable(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        card_ = std::make_unique<CardImage>(folder_.path(), GetParam(), 64);
        ASSERT_TRUE(card_->ok()) << card_->lastError();
        ASSERT_TRUE(card_->mount()) << card_->lastError();
    }

    // Declared before card_ and so destroyed after it: the folder given to the card outlives it.
    testing::TemporaryDirectory folder_;
    std::unique_ptr<CardImage> card_;
};

TEST_P(CardImageTest, WhatWasWrittenIsThereAfterAnUnmountAndTheCheckerFindsItClean) {
    const std::string bytes = randomBytes(3 << 20, 1);
    std::filesystem::create_directories(card_->mountPoint() / "Documents");
    // The unnamed stream closes at the end of this statement. A file still open would keep the
    // card busy at the unmount below.
    std::ofstream(card_->mountPoint() / "Documents" / "movie.mp4", std::ios::binary) << bytes;
    const std::string uuid = card_->uuid();
    EXPECT_FALSE(uuid.empty());

    ASSERT_TRUE(card_->unmount()) << card_->lastError();
    // With the card gone, the path leads to the bare mount directory; finding Documents there
    // would mean the card was still mounted or the files had gone to the disk beneath.
    EXPECT_FALSE(std::filesystem::exists(card_->mountPoint() / "Documents"));
    const CardImage::Check check = card_->fsck();
    EXPECT_TRUE(check.clean) << check.output;

    ASSERT_TRUE(card_->mount()) << card_->lastError();
    EXPECT_EQ(testing::readTextFile(card_->mountPoint() / "Documents" / "movie.mp4"), bytes);
    EXPECT_EQ(card_->uuid(), uuid);
}

// A pulled card: the folder is gone at once, yet a file left open still writes to the
// detached card, and the card cannot be put back until that file is closed.
TEST_P(CardImageTest, APulledCardHoldsTheDeviceUntilItsOpenFileIsClosed) {
    const auto file = card_->mountPoint() / "open.mp4";
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the old mount after the close below.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(card_->lazyUnmount()) << card_->lastError();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(::write(descriptor, "frame", 5), 5);
    EXPECT_FALSE(card_->mount(0.5)) << "put back while a file is still open on the old mount";
    ::close(descriptor);

    ASSERT_TRUE(card_->mount()) << card_->lastError();
    // The five bytes were written after the pull, so finding them shows that the detached file
    // system still wrote to the card.
    EXPECT_EQ(testing::readTextFile(file), "frame");
}

// Adds nothing to the fixture: a suite name of its own lets these tests be instantiated for the
// kinds they apply to.
class FuseCardImageTest : public CardImageTest {};
class Ext4CardImageTest : public CardImageTest {};

// The power cut of a FUSE card: its driver killed in the middle of a file.
TEST_P(FuseCardImageTest, AKilledDriverFailsEveryCallAndTheCardMountsAgain) {
    const std::string finished = randomBytes(1 << 20, 2);
    std::ofstream(card_->mountPoint() / "finished.mp4", std::ios::binary) << finished;
    const int descriptor =
        ::open((card_->mountPoint() / "open.mp4").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    const std::string bytes = randomBytes(1 << 20, 3);
    // A full write before the kill shows the descriptor works, so the later failure comes from the
    // driver's death.
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    const pid_t driver = card_->fusePid();
    ASSERT_GT(driver, 0);
    ASSERT_TRUE(card_->killFuse()) << card_->lastError();
    // Cleared so that an older error cannot pass for the one the write sets.
    errno = 0;
    EXPECT_LT(::write(descriptor, bytes.data(), bytes.size()), 0);
    // The kernel answers for the dead driver: ENOTCONN, or ECONNABORTED for a write it had
    // already queued.
    EXPECT_TRUE(errno == ENOTCONN || errno == ECONNABORTED) << std::strerror(errno);
    ::close(descriptor);

    // Clean is not demanded, as the killed driver may have left the file system inconsistent.
    const CardImage::Check check = card_->fsck(true);
    EXPECT_NE(check.exitCode, -1) << check.output;
    ASSERT_TRUE(card_->mount()) << card_->lastError();
    EXPECT_NE(card_->fusePid(), driver);
    EXPECT_EQ(testing::readTextFile(card_->mountPoint() / "finished.mp4"), finished);
}

TEST_P(Ext4CardImageTest, AFailedCardRefusesEveryWriteWithFilesStillOpen) {
    std::ofstream(card_->mountPoint() / "finished.mp4") << "kept";
    const int descriptor =
        ::open((card_->mountPoint() / "open.mp4").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(card_->remountReadOnly()) << card_->lastError();
    errno = 0;
    EXPECT_LT(::write(descriptor, "frame", 5), 0);
    EXPECT_EQ(errno, EROFS);
    ::close(descriptor);
    std::error_code error;
    // This overload reports through error instead of throwing. False alone would also mean a file
    // that was not there, hence the check for EROFS.
    EXPECT_FALSE(std::filesystem::remove(card_->mountPoint() / "finished.mp4", error));
    EXPECT_EQ(error.value(), EROFS);
}

std::string kindName(const ::testing::TestParamInfo<CardImage::Kind>& info) {
    return CardImage::name(info.param);
}
// The derived suites share the fixture, not its tests: two tests by three kinds make six here,
// then two for FUSE and one for ext4.
INSTANTIATE_TEST_SUITE_P(Kinds, CardImageTest,
                         ::testing::Values(CardImage::Kind::exfat, CardImage::Kind::fat32,
                                           CardImage::Kind::ext4),
                         kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, FuseCardImageTest,
                         ::testing::Values(CardImage::Kind::exfat, CardImage::Kind::fat32),
                         kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, Ext4CardImageTest, ::testing::Values(CardImage::Kind::ext4),
                         kindName);

}  // namespace
}  // namespace trovix
