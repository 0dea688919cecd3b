#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/Capture/VideoRange.h"

namespace trovix {
namespace {

// Full-range values onto the recorded range, every row of both planes and nothing past a row's
// end (the padding of a stride is left as it is).
TEST(VideoRangeTest, FullRangeNv12IsSqueezedInPlace) {
    struct Case {
        std::uint8_t full;
        std::uint8_t luma;
        std::uint8_t chroma;
    };
    const Case cases[] = {{0, 16, 16}, {128, 126, 128}, {255, 235, 240}, {64, 71, 72}};
    constexpr int width = 5;  // odd: the last chroma pair covers one column
    constexpr int height = 3;
    constexpr int stride = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.full));
        std::vector<std::uint8_t> luma(stride * height, c.full);
        std::vector<std::uint8_t> chroma(stride * 2, c.full);
        squeezeFullRangeNv12(luma.data(), stride, chroma.data(), stride, width, height);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < stride; ++column) {
                EXPECT_EQ(luma[row * stride + column], column < width ? c.luma : c.full);
            }
        }
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < stride; ++column) {
                EXPECT_EQ(chroma[row * stride + column], column < 6 ? c.chroma : c.full);
            }
        }
    }
}

// Every value onto the nearest level of the recorded range, in both layouts: Cb and Cr in a
// plane each are squeezed as interleaved ones are.
TEST(VideoRangeTest, EveryValueGoesToTheNearestLevel) {
    std::vector<std::uint8_t> luma(256), cb(128), cr(128), interleaved(256);
    for (int value = 0; value < 256; ++value) {
        luma[value] = interleaved[value] = static_cast<std::uint8_t>(value);
    }
    std::vector<std::uint8_t> nv12Luma = luma;
    // One row of 256 pixels: 128 chroma samples a plane, the values spread over Cb and Cr.
    for (int value = 0; value < 128; ++value) {
        cb[value] = static_cast<std::uint8_t>(2 * value);
        cr[value] = static_cast<std::uint8_t>(2 * value + 1);
    }
    squeezeFullRangeI420(luma.data(), 256, cb.data(), 128, cr.data(), 128, 256, 1);
    squeezeFullRangeNv12(nv12Luma.data(), 256, interleaved.data(), 256, 256, 1);
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const auto nearest = [value](int low, int span) {
            return static_cast<int>(std::lround(low + value * span / 255.0));
        };
        EXPECT_EQ(luma[value], nearest(16, 219));
        EXPECT_EQ(nv12Luma[value], nearest(16, 219));
        EXPECT_EQ(interleaved[value], nearest(16, 224));
        EXPECT_EQ(value % 2 == 0 ? cb[value / 2] : cr[value / 2], nearest(16, 224));
    }
}

}  // namespace
}  // namespace trovix
