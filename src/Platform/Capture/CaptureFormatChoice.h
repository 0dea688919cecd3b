#pragma once

#include <cstddef>
#include <vector>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Graphics/FrameSize.h"

namespace trovix {

// The camera format to capture a picture of `size` at `frameRate` from: the exact size if the
// camera has it, else the smallest larger one, else the largest; among those one that reaches
// the rate, raw before MJPEG when both do, else the fastest. Index into `formats` (not empty).
std::size_t chooseCaptureFormat(const std::vector<CaptureFormat>& formats, FrameSize size,
                                double frameRate);

}  // namespace trovix
