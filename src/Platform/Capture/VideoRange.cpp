#include "Platform/Capture/VideoRange.h"

#include <cstddef>

namespace trovix {
namespace {

// low + round(value * span / 255), by multiplication and shifts (x / 255 is
// (x + 1 + (x >> 8)) >> 8 for every x below 65535), which the compiler turns into vector code:
// a table lookup a byte at a time cost 7 % of a 1080p30 MJPEG recording.
void apply(int low, int span, std::uint8_t* rows, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) {
        std::uint8_t* pixel = rows + static_cast<std::ptrdiff_t>(row) * stride;
        for (int column = 0; column < width; ++column) {
            const auto x = static_cast<std::uint16_t>(pixel[column] * span + 127);
            pixel[column] = static_cast<std::uint8_t>(low + ((x + 1 + (x >> 8)) >> 8));
        }
    }
}

}  // namespace

void squeezeFullRangeNv12(std::uint8_t* luma, int lumaStride, std::uint8_t* chroma,
                          int chromaStride, int width, int height) {
    // Luma 0-255 onto 16-235; chroma 0-255 onto 16-240 (128 stays 128).
    apply(16, 219, luma, lumaStride, width, height);
    // Cb and Cr interleaved, half the rows: `width` bytes a row for both.
    apply(16, 224, chroma, chromaStride, (width + 1) / 2 * 2, (height + 1) / 2);
}

void squeezeFullRangeI420(std::uint8_t* luma, int lumaStride, std::uint8_t* cb, int cbStride,
                          std::uint8_t* cr, int crStride, int width, int height) {
    apply(16, 219, luma, lumaStride, width, height);
    apply(16, 224, cb, cbStride, (width + 1) / 2, (height + 1) / 2);
    apply(16, 224, cr, crStride, (width + 1) / 2, (height + 1) / 2);
}

}  // namespace trovix
