#pragma once

#include <cstdint>
#include <filesystem>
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

}  // namespace trovix::testing
