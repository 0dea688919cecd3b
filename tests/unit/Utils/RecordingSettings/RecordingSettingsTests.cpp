/*
 * Exercises RecordingSettings, which reads through a DefaultsStorage, replaces unusable numbers
 * with defaults and caches each value. Because a value is cached once it has been read or written,
 * a test that plants data in the store must do so before the first read or build a new
 * RecordingSettings. One test runs reads and writes on two threads, and the last shows that
 * UserSettings, over the same storage, keeps no cache.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "RecordingLogWriter.h"
#include "SettingsFixture.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/UserSettings/UserSettings.h"

namespace trovix {
namespace {

using Keys = DefaultsStorage::Keys;

class RecordingSettingsTest : public testing::SettingsFixture {
protected:
    // The base fixture is constructed before this member, so the inherited storage and logger are
    // ready when they are passed in.
    RecordingSettings settings_{storage_, logger_};
};

// The defaults of DisplayConfiguration itself must agree with what a fresh store yields, so
// changing one side means changing the other.
TEST_F(RecordingSettingsTest, FreshInstallConfigurations) {
    VideoConfiguration video;
    video.isAudioEnabled = true;
    video.resolution = VideoResolution::_1080p;
    video.compression = VideoCompression::high;
    video.frameRate = 30;
    video.segmentLength = 300.0;
    video.segmentsInLoop = 5;
    EXPECT_EQ(settings_.videoConfiguration(), video);
    EXPECT_EQ(settings_.displayConfiguration(), DisplayConfiguration{});
}

// A hand-edited or damaged store must never make the loop keep nothing, never trim, or write
// segments that cannot play: such values read as the default, each with one warning.
TEST_F(RecordingSettingsTest, StoredValuesNoScreenOffersReadAsTheDefaultWithOneWarning) {
    struct Case {
        Keys key;
        PlistValue stored;
        // Returning double lets integer and floating-point settings share one table; the small
        // integers used here convert exactly.
        std::function<double(const RecordingSettings&)> read;
        double expected;
        bool warned;
    };
    const auto loop = [](const RecordingSettings& s) { return double(s.segmentsInLoop()); };
    const auto length = [](const RecordingSettings& s) { return s.segmentLength(); };
    const auto rate = [](const RecordingSettings& s) { return double(s.videoFrameRate()); };
    // Rows sit on both sides of the limits: a loop of 20 is kept and 21 is not, and -1 is accepted
    // as a special value while -5 is refused. NaN has its own row because every ordered comparison
    // with it is false, so a check written only as "too small or too large" would let it through.
    const std::vector<Case> cases = {
        {Keys::segmentsInLoop, PlistValue(std::int64_t{0}), loop, 5, true},
        {Keys::segmentsInLoop, PlistValue(std::int64_t{-5}), loop, 5, true},
        {Keys::segmentsInLoop, PlistValue(std::int64_t{21}), loop, 5, true},
        {Keys::segmentsInLoop, PlistValue(std::int64_t{20}), loop, 20, false},
        {Keys::segmentsInLoop, PlistValue(std::int64_t{-1}), loop, -1, false},  // as much as fits
        {Keys::segmentLength, PlistValue(0.0), length, 300, true},
        {Keys::segmentLength, PlistValue(-60.0), length, 300, true},
        {Keys::segmentLength, PlistValue(std::nan("")), length, 300, true},
        {Keys::segmentLength, PlistValue(86400.0), length, 300, true},
        {Keys::segmentLength, PlistValue(1800.0), length, 1800, false},
        {Keys::segmentLength, PlistValue(2.0), length, 2, false},
        {Keys::videoFrameRate, PlistValue(std::int64_t{0}), rate, 30, true},
        {Keys::videoFrameRate, PlistValue(std::int64_t{1000}), rate, 30, true},
        {Keys::videoFrameRate, PlistValue(std::int64_t{15}), rate, 15, false},
    };
    for (const auto& c : cases) {
        domain_->setObject(DefaultsStorage::keyText(c.key), c.stored);
        // A new object has an empty cache; reusing one would return the value cached for an
        // earlier row with the same key.
        RecordingSettings settings(storage_, logger_);
        // The logger is shared by all rows, so only the lines added from here on count.
        const std::size_t linesBefore = logger_->lines().size();
        EXPECT_EQ(c.read(settings), c.expected) << DefaultsStorage::keyText(c.key);
        EXPECT_EQ(c.read(settings), c.expected) << "read again";
        const auto lines = logger_->lines();
        // Asserted rather than expected, so that the test stops before looking at the last line if
        // no warning was written.
        ASSERT_EQ(lines.size() - linesBefore, c.warned ? 1u : 0u)
            << DefaultsStorage::keyText(c.key);
        if (c.warned) {
            EXPECT_EQ(lines.back().level, LogLevel::warning);
            // The prefix "quillmoor.Trovix." is 17 characters long, so the message is searched for
            // the bare name, such as segmentsInLoop.
            EXPECT_NE(lines.back().message.find(DefaultsStorage::keyText(c.key).substr(17)),
                      std::string::npos)
                << lines.back().message;
        }
    }
}

TEST_F(RecordingSettingsTest, WriteGoesThroughAndLaterReadsComeFromTheCache) {
    settings_.setSegmentLength(60);
    // Counted after the write, so any read made by the setter itself does not matter. No getter
    // ran before, which means the write must have filled the cache.
    const int readsBefore = domain_->reads();
    EXPECT_EQ(settings_.segmentLength(), 60.0);
    EXPECT_EQ(domain_->reads(), readsBefore) << "no store read after a write";
    EXPECT_EQ(domain_->object(DefaultsStorage::keyText(Keys::segmentLength)), PlistValue(60.0));
}

TEST_F(RecordingSettingsTest, DirectStoreWritesAfterTheFirstReadAreNotSeen) {
    // This first read is what puts the value in the cache; without it the direct write below would
    // be seen.
    EXPECT_TRUE(settings_.showSpeed());
    storage_->setShowSpeed(false);
    EXPECT_TRUE(settings_.showSpeed());
    EXPECT_FALSE(RecordingSettings(storage_, logger_).showSpeed()) << "seen after a restart";
    // Values are cached one by one: a value not read yet still comes from the store.
    storage_->setShowTime(false);
    EXPECT_FALSE(settings_.showTime());
}

// The store starts at the default 300 and the writer alternates 600 and 300, so any other length
// would be a half-written value.
TEST_F(RecordingSettingsTest, FrameReadsDuringWritesSeeOldOrNewValue) {
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread recordingQueue([&] {
        while (!stop.load()) {
            const auto length = settings_.segmentLength();
            if (length != 300.0 && length != 600.0) {
                // Failures are only counted on this thread and checked after the join.
                ++badReads;
            }
            (void)settings_.displayConfiguration();
        }
    });
    // The last index, 1999, is odd, so the loop ends by writing 300, which the final check relies
    // on.
    for (int i = 0; i < 2000; ++i) {
        settings_.setSegmentLength(i % 2 == 0 ? 600.0 : 300.0);
        settings_.setShowSpeed(i % 2 == 0);
    }
    // Must come before the join, or the reading loop would never end.
    stop = true;
    recordingQueue.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(settings_.segmentLength(), 300.0);
}

TEST_F(RecordingSettingsTest, UserSettingsPassStraightThrough) {
    UserSettings user(storage_, logger_);
    EXPECT_TRUE(user.isCameraFocusLocked());
    storage_->setIsCameraFocusLocked(false);
    EXPECT_FALSE(user.isCameraFocusLocked()) << "no cache";
    // Reads 0 from the store and writes 1 back, which is then visible through the storage itself.
    user.setAppLaunches(user.appLaunches() + 1);
    EXPECT_EQ(storage_->appLaunches(), 1);
}

}  // namespace
}  // namespace trovix
