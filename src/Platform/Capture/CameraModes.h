#pragma once

#include <optional>
#include <vector>

#include "Platform/Capture/CaptureSources.h"

namespace trovix {

// A picture size a camera gives and the highest frame rate it gives it at.
struct CameraMode {
    int width = 0;
    int height = 0;
    double maxFrameRate = 0;

    bool operator==(const CameraMode&) const = default;
};

// What a V4L2 camera says it can give (every pixel format, size and frame interval it lists).
// Absent when that is not known: the test camera and movie files give any picture, and a
// camera that does not open or lists nothing is taken at its word later.
std::optional<std::vector<CameraMode>> probeCameraModes(const CameraSource& camera);

}  // namespace trovix
