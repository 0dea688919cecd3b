#pragma once

#include <cstdint>

#include "Utils/Settings/RecordingSettingRanges.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// The device-dependent defaults of the recording settings, supplied by the device
// capabilities when the defaults storage is created.
struct RecordingDefaultValues {
    VideoResolution videoResolution = VideoResolution::_1080p;
    VideoCompression videoCompression = VideoCompression::high;
    std::int64_t frameRate = FrameRateChoices::fallback;
    double segmentLength = SegmentLengthRange::fallback;
    std::int64_t segmentsInLoop = SegmentsInLoopRange::fallback;
};

}  // namespace trovix
