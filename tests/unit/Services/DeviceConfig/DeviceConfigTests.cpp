#include <gtest/gtest.h>

#include "Services/DeviceConfig/DeviceConfig.h"

namespace trovix {
namespace {

TEST(DeviceConfigTest, OlderBoardsDefaultTo720p) {
    struct Case {
        const char* model;
        VideoResolution resolution;
    };
    const std::vector<Case> cases = {
        {"Raspberry Pi 3 Model B Plus Rev 1.3", VideoResolution::_720p},
        {"Raspberry Pi 2 Model B Rev 1.1", VideoResolution::_720p},
        {"Raspberry Pi Model B Rev 2", VideoResolution::_720p},
        {"Raspberry Pi Zero 2 W Rev 1.0", VideoResolution::_720p},
        {"Raspberry Pi 4 Model B Rev 1.4", VideoResolution::_1080p},
        {"Raspberry Pi 5 Model B Rev 1.0", VideoResolution::_1080p},
        {"NUC8i5BEH", VideoResolution::_1080p},
        {"", VideoResolution::_1080p},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceConfig::defaultVideoResolutionFor(c.model), c.resolution) << c.model;
    }
}

TEST(DeviceConfigTest, StaticDefaultsFeedTheRecordingSettings) {
    const auto defaults = IDeviceConfig::recordingDefaults();
    EXPECT_EQ(defaults.videoResolution, IDeviceConfig::defaultVideoResolution());
    EXPECT_EQ(defaults.videoCompression, VideoCompression::high);
    EXPECT_EQ(defaults.frameRate, 30);
    EXPECT_EQ(defaults.segmentLength, 300.0);
    EXPECT_EQ(defaults.segmentsInLoop, 5);
}

}  // namespace
}  // namespace trovix
