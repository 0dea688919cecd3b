#pragma once

#include <cstdint>

#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

struct VideoConfiguration {
    bool isAudioEnabled = true;
    VideoResolution resolution = VideoResolution::_1080p;
    VideoCompression compression = VideoCompression::high;
    std::int64_t frameRate = 30;
    double segmentLength = 300.0;  // seconds
    std::int64_t segmentsInLoop = 5;

    // Average video bit rate in bits per second: factor × width × height × 30, whatever the
    // frame rate. Depends on resolution and compression only.
    std::int64_t bitRate() const;

    bool operator==(const VideoConfiguration&) const = default;
};

}  // namespace trovix
