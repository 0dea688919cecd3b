#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// Stored as its raw value (0...2).
enum class VideoCompression : std::int64_t { low = 0, medium = 1, high = 2 };

inline constexpr std::array<VideoCompression, 3> kAllVideoCompressions = {
    VideoCompression::low, VideoCompression::medium, VideoCompression::high};

std::optional<VideoCompression> videoCompressionFromRaw(std::int64_t raw);
// Bits per pixel of the average bit rate; 480p gets twice the others' factor.
double bitsPerPixelFactor(VideoCompression compression, VideoResolution resolution);
// The string-table key of the option title ("VideoQuality__Compression_Low", ...).
std::string titleKey(VideoCompression compression);
// The case name: "low", "medium", "high".
std::string caseName(VideoCompression compression);

}  // namespace trovix
