#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Graphics/FrameSize.h"

namespace trovix {

// The camera format to capture a picture of `size` at `frameRate` from: the exact size if the
// camera has it, else the smallest larger one, else the largest; among those one that reaches
// the rate, raw before MJPEG when both do, else the fastest. Index into `formats` (not empty).
std::size_t chooseCaptureFormat(const std::vector<CaptureFormat>& formats, FrameSize size,
                                double frameRate);

// The rate to ask `format` for when `asked` (numerator, denominator) is wanted; the pipeline
// brings it down to `asked` after the camera. A camera that lists its rates is asked for the
// nearest listed one at or above, else its fastest; one with a range for the rate clamped into
// it. None when the camera cannot reach the rate over a range, or says nothing of rates: it
// then runs at its own.
std::optional<std::pair<int, int>> captureFrameRate(const CaptureFormat& format,
                                                    std::pair<int, int> asked);

}  // namespace trovix
