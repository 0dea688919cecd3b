#pragma once

#include <cstdint>

namespace trovix {

// Brings an NV12 picture in the full 0-255 range (a JPEG's, so every MJPEG camera's) into the
// 16-235 luma and 16-240 chroma range that recorded movies are labelled with, in place.
// Played as limited range without it, its shadows and highlights would clip.
void squeezeFullRangeNv12(std::uint8_t* luma, int lumaStride, std::uint8_t* chroma,
                          int chromaStride, int width, int height);
// The same for an I420 picture (Cb and Cr in planes of their own).
void squeezeFullRangeI420(std::uint8_t* luma, int lumaStride, std::uint8_t* cb, int cbStride,
                          std::uint8_t* cr, int crStride, int width, int height);

}  // namespace trovix
