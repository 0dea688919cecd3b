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

TEST(DeviceConfigTest, CodecResolutionsAndFrameRatesByModelAndEncoder) {
    using R = VideoResolution;
    struct Case {
        const char* model;
        bool hardwareHevc;
        VideoCodec codec;
        std::size_t resolutions;
        std::vector<std::int64_t> rates1080p;
    };
    const std::vector<Case> cases = {
        {"iPhone 6s", true, VideoCodec::h264, 3, {7, 15, 30, 60}},
        {"iPhone 5s", true, VideoCodec::h264, 3, {7, 15, 30}},
        {"iPhone 6 Plus", true, VideoCodec::h264, 3, {7, 15, 30}},
        {"iPhone 8", true, VideoCodec::hevc, 4, {7, 15, 30, 60}},
        {"iPhone 8", false, VideoCodec::h264, 3, {7, 15, 30, 60}},
        {"Raspberry Pi 3 Model B Rev 1.2", false, VideoCodec::h264, 3, {7, 15, 30}},
        {"NUC8i5BEH", true, VideoCodec::hevc, 4, {7, 15, 30, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        DeviceConfig config(c.model, c.hardwareHevc);
        EXPECT_EQ(config.supportedVideoCodec(), c.codec);
        EXPECT_EQ(config.supportedVideoResolutions().size(), c.resolutions);
        EXPECT_EQ(config.supportedVideoCompressions().size(), 3u);
        EXPECT_EQ(config.supportedFrameRates(R::_1080p), c.rates1080p);
        EXPECT_EQ(config.supportedFrameRates(R::_720p), (std::vector<std::int64_t>{7, 15, 30, 60}));
        EXPECT_EQ(config.supportedFrameRates(R::_2160p), (std::vector<std::int64_t>{7, 15, 30}));
    }
    EXPECT_EQ(DeviceConfig::defaultVideoResolutionFor("iPhone 5s"), R::_720p);
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

// A camera that gives at most 1280×720 at 30 fps, and 640×480 at 60.
TEST(DeviceConfigCameraTest, OnlyWhatTheCameraCanGiveIsOffered) {
    const std::vector<CameraMode> modes{{640, 480, 60}, {1280, 720, 29.97}, {320, 240, 120}};
    const DeviceConfig camera("Raspberry Pi 4 Model B Rev 1.4", false, modes);
    EXPECT_EQ(camera.supportedVideoResolutions(),
              (std::vector<VideoResolution>{VideoResolution::_480p, VideoResolution::_720p}));
    EXPECT_EQ(camera.supportedFrameRates(VideoResolution::_720p),
              (std::vector<std::int64_t>{7, 15, 30}));
    EXPECT_EQ(camera.supportedFrameRates(VideoResolution::_480p),
              (std::vector<std::int64_t>{7, 15, 30, 60}));

    const DeviceConfig anyCamera("Raspberry Pi 4 Model B Rev 1.4", false);
    EXPECT_EQ(anyCamera.supportedVideoResolutions().size(), 3u) << "unknown modes: the model's";
    EXPECT_EQ(anyCamera.supportedFrameRates(VideoResolution::_720p).size(), 4u);

    const DeviceConfig tiny("x", false, std::vector<CameraMode>{{320, 240, 15}});
    EXPECT_EQ(tiny.supportedVideoResolutions(),
              std::vector<VideoResolution>{VideoResolution::_480p})
        << "something is always offered";
    EXPECT_EQ(tiny.supportedFrameRates(VideoResolution::_480p), std::vector<std::int64_t>{7});
}

TEST(DeviceConfigCameraTest, NoModesAreKnownForTheTestCameraOrAMissingDevice) {
    EXPECT_FALSE(probeCameraModes(CameraSource::of(CameraSource::Kind::test)));
    EXPECT_FALSE(
        probeCameraModes(CameraSource::of(CameraSource::Kind::v4l2, "/dev/no-such-video")));
}

}  // namespace
}  // namespace trovix
