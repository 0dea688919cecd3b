#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Graphics/FrameSize.h"

namespace trovix {

// Stored as its raw value (0...3); 480p is 640 wide (4:3).
enum class VideoResolution : std::int64_t { _480p = 0, _720p = 1, _1080p = 2, _2160p = 3 };

inline constexpr std::array<VideoResolution, 4> kAllVideoResolutions = {
    VideoResolution::_480p, VideoResolution::_720p, VideoResolution::_1080p,
    VideoResolution::_2160p};

std::optional<VideoResolution> videoResolutionFromRaw(std::int64_t raw);
FrameSize frameSize(VideoResolution resolution);
// The fixed option title ("480p", "720p HD", "1080p HD", "4K"); not a localisation key.
std::string title(VideoResolution resolution);

}  // namespace trovix
