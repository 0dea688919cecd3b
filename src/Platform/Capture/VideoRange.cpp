#include "Platform/Capture/VideoRange.h"

#include <array>

namespace trovix {
namespace {

using Table = std::array<std::uint8_t, 256>;

constexpr Table rangeTable(int low, int span) {
    Table table{};
    for (int value = 0; value < 256; ++value) {
        table[value] = static_cast<std::uint8_t>(low + (value * span + 127) / 255);
    }
    return table;
}

// Luma 0-255 onto 16-235; chroma 0-255 onto 16-240 (128 stays 128).
constexpr Table kLuma = rangeTable(16, 219);
constexpr Table kChroma = rangeTable(16, 224);

void apply(const Table& table, std::uint8_t* rows, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) {
        std::uint8_t* pixel = rows + static_cast<std::ptrdiff_t>(row) * stride;
        for (int column = 0; column < width; ++column) {
            pixel[column] = table[pixel[column]];
        }
    }
}

}  // namespace

void squeezeFullRangeNv12(std::uint8_t* luma, int lumaStride, std::uint8_t* chroma,
                          int chromaStride, int width, int height) {
    apply(kLuma, luma, lumaStride, width, height);
    // Cb and Cr interleaved, half the rows: `width` bytes a row for both.
    apply(kChroma, chroma, chromaStride, (width + 1) / 2 * 2, (height + 1) / 2);
}

}  // namespace trovix
