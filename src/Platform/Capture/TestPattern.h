#pragma once

#include <cstdint>

namespace trovix {

// The frame counter of the test camera: 24 bits, most significant first, as a row of 16×16
// blocks (light = 1) starting at the top-left corner of the luma plane or BGRA picture.
struct TestPattern {
    static constexpr int kBits = 24;
    static constexpr int kBlock = 16;
    static void stampLuma(std::uint8_t* luma, int bytesPerRow, std::uint32_t frame);
    static void stampBgra(std::uint8_t* bgra, int bytesPerRow, std::uint32_t frame);
    // Reads the counter back from a luma plane; blocks are judged by their centre.
    static std::uint32_t readLuma(const std::uint8_t* luma, int bytesPerRow);
};

}  // namespace trovix
