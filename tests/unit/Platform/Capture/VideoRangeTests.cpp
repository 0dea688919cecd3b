#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trovix
