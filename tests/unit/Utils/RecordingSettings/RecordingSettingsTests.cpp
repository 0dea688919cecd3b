#include <gtest/gtest.h>

#include <atomic>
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
    RecordingSettings settings_{storage_, logger_};
};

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

TEST_F(RecordingSettingsTest, WriteGoesThroughAndLaterReadsComeFromTheCache) {
    settings_.setSegmentLength(60);
    const int readsBefore = domain_->reads();
    EXPECT_EQ(settings_.segmentLength(), 60.0);
    EXPECT_EQ(domain_->reads(), readsBefore) << "no store read after a write";
    EXPECT_EQ(domain_->object(DefaultsStorage::keyText(Keys::segmentLength)), PlistValue(60.0));
}

TEST_F(RecordingSettingsTest, DirectStoreWritesAfterTheFirstReadAreNotSeen) {
    EXPECT_TRUE(settings_.showSpeed());
    storage_->setShowSpeed(false);
    EXPECT_TRUE(settings_.showSpeed());
    EXPECT_FALSE(RecordingSettings(storage_, logger_).showSpeed()) << "seen after a restart";
    // Values are cached one by one: a value not read yet still comes from the store.
    storage_->setShowTime(false);
    EXPECT_FALSE(settings_.showTime());
}

TEST_F(RecordingSettingsTest, FrameReadsDuringWritesSeeOldOrNewValue) {
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread recordingQueue([&] {
        while (!stop.load()) {
            const auto length = settings_.segmentLength();
            if (length != 300.0 && length != 600.0) {
                ++badReads;
            }
            (void)settings_.displayConfiguration();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        settings_.setSegmentLength(i % 2 == 0 ? 600.0 : 300.0);
        settings_.setShowSpeed(i % 2 == 0);
    }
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
    user.setAppLaunches(user.appLaunches() + 1);
    EXPECT_EQ(storage_->appLaunches(), 1);
}

}  // namespace
}  // namespace trovix
