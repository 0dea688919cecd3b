#pragma once

#include <cstdint>

#include "Utils/Settings/RecordingSettingRanges.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

struct VideoConfiguration {
    bool isAudioEnabled = true;
    VideoResolution resolution = VideoResolution::_1080p;
    VideoCompression compression = VideoCompression::high;
    std::int64_t frameRate = FrameRateChoices::fallback;
    double segmentLength = SegmentLengthRange::fallback;  // seconds
    std::int64_t segmentsInLoop = SegmentsInLoopRange::fallback;
    // A time-lapse takes one frame this many seconds apart and plays them at `frameRate`;
    // 0 records every frame as it comes.
    double timeLapseInterval = 0;

    bool isTimeLapse() const { return timeLapseInterval > 0; }
    // How many seconds of the road one second of the file shows.
    double speedUp() const {
        return isTimeLapse() ? timeLapseInterval * static_cast<double>(frameRate) : 1.0;
    }

    // Average video bit rate in bits per second: factor × width × height × 30, whatever the
    // frame rate. Depends on resolution and compression only.
    std::int64_t bitRate() const;

    bool operator==(const VideoConfiguration&) const = default;
};

}  // namespace trovix
