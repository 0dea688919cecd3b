#pragma once

#include <cstdint>
#include <vector>

namespace trovix {

// An 8-bit grey picture, rows of `width` bytes from the top.
struct GreyBitmap {
    GreyBitmap(int width, int height)
        : width(width), height(height), pixels(static_cast<std::size_t>(width) * height, 0) {}

    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    int width;
    int height;
    std::vector<std::uint8_t> pixels;
};

}  // namespace trovix
