/*
 * Writes a frame number into a picture's top-left corner as a row of white and black blocks,
 * highest bit first, and reads it back from the luma plane.
 */
#include "Platform/Capture/TestPattern.h"

#include <cstring>

namespace trovix {

void TestPattern::stampLuma(std::uint8_t* luma, int bytesPerRow, std::uint32_t frame) {
    for (int bit = 0; bit < kBits; ++bit) {
        const bool one = (frame >> (kBits - 1 - bit)) & 1u;
        for (int y = 0; y < kBlock; ++y) {
            // 235 and 16 are white and black in video-range luma; frame 5 ends in white, black,
            // white.
            std::memset(luma + y * bytesPerRow + bit * kBlock, one ? 235 : 16, kBlock);
        }
    }
}

void TestPattern::stampBgra(std::uint8_t* bgra, int bytesPerRow, std::uint32_t frame) {
    for (int bit = 0; bit < kBits; ++bit) {
        const std::uint8_t level = ((frame >> (kBits - 1 - bit)) & 1u) ? 255 : 0;
        for (int y = 0; y < kBlock; ++y) {
            std::uint8_t* row = bgra + y * bytesPerRow + bit * kBlock * 4;
            for (int x = 0; x < kBlock; ++x) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = level;
                row[x * 4 + 3] = 255;
            }
        }
    }
}

std::uint32_t TestPattern::readLuma(const std::uint8_t* luma, int bytesPerRow) {
    std::uint32_t frame = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // Sampling the block's centre keeps clear of edges that scaling or compression blurs; 128
        // lies between the two levels.
        const std::uint8_t centre = luma[(kBlock / 2) * bytesPerRow + bit * kBlock + kBlock / 2];
        frame = (frame << 1) | (centre > 128 ? 1u : 0u);
    }
    return frame;
}

}  // namespace trovix
