#include <gtest/gtest.h>

#include <vector>

#include "Platform/Capture/CaptureFormatChoice.h"
#include "Platform/Capture/TestPattern.h"

namespace trovix {
namespace {

// A USB-2 webcam's formats: raw pictures are slow at large sizes, MJPEG is fast at all.
TEST(CaptureFormatsTest, FormatFollowsTheConfiguredSizeAndRate) {
    const std::vector<CaptureFormat> webcam = {
        {"video/x-raw YUY2 1920x1080", 1920, 1080, {{5, 5}}},
        {"image/jpeg  1920x1080", 1920, 1080, {{5, 30}}},
        {"video/x-raw YUY2 1280x720", 1280, 720, {{5, 10}}},
        {"image/jpeg  1280x720", 1280, 720, {{5, 30}}},
        {"video/x-raw YUY2 640x480", 640, 480, {{5, 30}}},
        {"image/jpeg  640x480", 640, 480, {{5, 30}}},
        {"video/x-raw YUY2 320x240", 320, 240, {{5, 30}}},
    };
    const struct {
        FrameSize size;
        double rate;
        std::size_t chosen;
    } cases[] = {
        {{1920, 1080}, 30, 1},  // only MJPEG reaches 30 at 1080p
        {{1920, 1080}, 5, 0},   // raw reaches it: no decoding
        {{1280, 720}, 30, 3},  {{1280, 720}, 7, 2},
        {{640, 480}, 30, 4},    // raw first when both reach the rate
        {{3840, 2160}, 30, 1},  // nothing that large: the largest that reaches the rate
        {{800, 600}, 30, 3},    // no exact size: the smallest larger one, scaled down
        {{1920, 1080}, 60, 1},  // nothing reaches 60: the fastest at that size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseCaptureFormat(webcam, c.size, c.rate), c.chosen)
            << c.size.width << "x" << c.size.height << "@" << c.rate;
    }
}

TEST(TestPatternTest, CounterSurvivesStampAndRead) {
    std::vector<std::uint8_t> luma(640 * 32, 90);
    for (const std::uint32_t frame : {0u, 1u, 12345u, (1u << 24) - 1}) {
        TestPattern::stampLuma(luma.data(), 640, frame);
        EXPECT_EQ(TestPattern::readLuma(luma.data(), 640), frame);
    }
}

}  // namespace
}  // namespace trovix
