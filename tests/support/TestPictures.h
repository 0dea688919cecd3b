#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "Platform/Graphics/BgraImage.h"
#include "Services/SampleBufferConverter/CaptureSampleBufferConverter.h"

namespace trovix::testing {

// An NV12 picture kept in memory, with plane views for a compositor.
struct Nv12Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;  // Cb, Cr pairs, half size

    std::vector<PlaneTexture> planes() const;
};

// One colour all over.
Nv12Picture uniformPicture(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr);
// GStreamer's test camera picture (SMPTE bars); empty when GStreamer cannot make it.
Nv12Picture testCameraPicture(int width, int height);

// Writes an 8-bit RGB PNG of a BGRA picture.
bool writePng(const std::filesystem::path& file, const BgraImage& image);

}  // namespace trovix::testing

namespace trovix::testing {

// The luma planes of a movie's video frames, decoded with GStreamer, in order; `limit` stops
// early (0 = all).
struct LumaFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;  // rows of `width` bytes
};
std::vector<LumaFrame> decodeLumaFrames(const std::filesystem::path& movie, std::size_t limit = 0);
// For each coded picture of a movie's video track, in file order, whether it is a key frame
// (decodes without the pictures before it).
std::vector<bool> keyFrames(const std::filesystem::path& movie);

// The sound track of a movie, decoded: its length and its loudness (RMS of 16-bit samples)
// over each whole second.
struct DecodedSound {
    double seconds = 0;
    std::vector<double> rmsPerSecond;
};
DecodedSound decodeSound(const std::filesystem::path& movie);

// The pictures of a movie's video track as a player shows them (its colour matrix applied),
// decoded with GStreamer one at a time and handed to `take` in order, until it says no more;
// false when the movie could not be read.
bool forEachPicture(const std::filesystem::path& movie,
                    const std::function<bool(const BgraImage&)>& take);

// WCAG 2 relative luminance of a shown pixel (its blue, green and red bytes).
double relativeLuminance(const std::uint8_t* bgr);
double contrastRatio(double a, double b);

// How text's glyph edges stand out of the picture it lies on. The glyphs are the pixels the
// text's fill lights in `onBlack` (the same text over a black picture); their edge, the glyph
// pixels beside one that is not; the surroundings of an edge pixel, the pixels within two of
// it the fill leaves dark (relative luminance below `untouched`). Each edge pixel's contrast
// is its luminance in `framed` against its surroundings' mean there.
struct EdgeContrast {
    double tenthPercentile = 0, median = 0, lowest = 0;
    std::size_t edgePixels = 0;
};
EdgeContrast edgeContrast(const BgraImage& onBlack, const BgraImage& framed,
                          double untouched = 0.005);

}  // namespace trovix::testing
