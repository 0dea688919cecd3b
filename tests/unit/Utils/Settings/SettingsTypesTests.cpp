/*
 * Fixes the values that other code and stored settings depend on: bit rates for pairs of
 * resolution and compression, frame sizes, titles and the ranges of raw values. Raw numbers
 * outside an enum's range must convert to an empty optional. Asking for the title of an unknown
 * measure system ends the process instead.
 */
#include <gtest/gtest.h>

#include "Utils/Settings/MeasureSystem.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {
namespace {

TEST(VideoConfigurationTest, BitRateUsesResolutionAndCompressionOnly) {
    struct Case {
        VideoResolution resolution;
        VideoCompression compression;
        std::int64_t bitRate;
    };
    // The rate is width * height * 30 * factor. The factors for 640x480 are twice those of the
    // larger sizes: 0.06, 0.10 and 0.16 against 0.03, 0.05 and 0.08. For 1920x1080 at high that
    // gives 1920 * 1080 * 30 * 0.08 = 4976640.
    const std::vector<Case> cases = {
        {VideoResolution::_480p, VideoCompression::low, 552960},       // 640*480*30*0.06
        {VideoResolution::_480p, VideoCompression::medium, 921600},    // factor 0.10
        {VideoResolution::_480p, VideoCompression::high, 1474560},     // factor 0.16
        {VideoResolution::_720p, VideoCompression::low, 829440},       // 1280*720*30*0.03
        {VideoResolution::_720p, VideoCompression::high, 2211840},     // factor 0.08
        {VideoResolution::_1080p, VideoCompression::medium, 3110400},  // 1920*1080*30*0.05
        {VideoResolution::_1080p, VideoCompression::high, 4976640},
        {VideoResolution::_2160p, VideoCompression::high, 19906560},
    };
    for (const auto& c : cases) {
        // The expected rate stays the same for all three frame rates, because the 30 in the
        // formula is fixed and does not come from the configuration.
        for (const std::int64_t frameRate : {7, 30, 60}) {
            VideoConfiguration configuration;
            configuration.resolution = c.resolution;
            configuration.compression = c.compression;
            configuration.frameRate = frameRate;
            EXPECT_EQ(configuration.bitRate(), c.bitRate)
                << static_cast<int>(c.resolution) << "/" << static_cast<int>(c.compression);
        }
    }
}

TEST(SettingsTypesTest, RawValuesSizesAndTitles) {
    EXPECT_EQ(frameSize(VideoResolution::_480p), (FrameSize{640, 480}));
    EXPECT_EQ(frameSize(VideoResolution::_2160p), (FrameSize{3840, 2160}));
    EXPECT_EQ(title(VideoResolution::_720p), "720p HD");
    EXPECT_EQ(title(VideoResolution::_2160p), "4K");
    EXPECT_EQ(titleKey(VideoCompression::medium), "VideoQuality__Compression_Medium");
    EXPECT_EQ(titleKey(MeasureSystem::US), "Unit__US_Title");

    // The loop runs past both ends of the ranges, so negative numbers and the first values beyond
    // the last case are tried too.
    for (std::int64_t raw = -2; raw <= 5; ++raw) {
        EXPECT_EQ(videoResolutionFromRaw(raw).has_value(), raw >= 0 && raw <= 3) << raw;
        EXPECT_EQ(videoCompressionFromRaw(raw).has_value(), raw >= 0 && raw <= 2) << raw;
        EXPECT_EQ(measureSystemFromRaw(raw).has_value(), raw >= 0 && raw <= 2) << raw;
    }
    EXPECT_EQ(videoResolutionFromRaw(3), VideoResolution::_2160p);
}

TEST(SettingsTypesDeathTest, UnknownMeasureSystemHasNoTitle) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(titleKey(MeasureSystem::unknown), "Unknown measure system");
}

}  // namespace
}  // namespace trovix
