#pragma once

#include <cstdint>

#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// The device-dependent defaults of the recording settings, supplied by the device
// capabilities when the defaults storage is created.
struct RecordingDefaultValues {
    VideoResolution videoResolution = VideoResolution::_1080p;
    VideoCompression videoCompression = VideoCompression::high;
    std::int64_t frameRate = 30;
    double segmentLength = 300.0;
    std::int64_t segmentsInLoop = 5;
};

}  // namespace trovix
