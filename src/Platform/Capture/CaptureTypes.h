#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Platform/Graphics/FrameSize.h"
#include "Platform/Graphics/Geometry.h"

namespace trovix {

// Recording is always landscape; the portrait cases exist for completeness.
enum class CameraOrientation { portrait, portraitUpsideDown, landscapeRight, landscapeLeft };

// A tap focuses once at a point (unit coordinates of the picture); `locked` freezes the lens.
struct CameraFocusMode {
    enum class Kind { manual, locked };
    Kind kind = Kind::locked;
    Point point;

    static CameraFocusMode manual(Point point) { return {Kind::manual, point}; }
    static CameraFocusMode locked() { return {Kind::locked, {}}; }
    bool operator==(const CameraFocusMode&) const = default;
};

enum class CameraPosition { unspecified, back, front };

struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
};

// One capture format of a camera. `description` identifies what the picture is (pixel
// format and size): two formats with equal descriptions differ only in their frame rates.
struct CaptureFormat {
    std::string description;
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> frameRateRanges;
    // The rates a camera lists one by one (numerator, denominator), as most USB cameras do:
    // it gives these and no other. Empty when it takes any rate within its ranges.
    std::vector<std::pair<int, int>> listedFrameRates = {};

    // The first range's maximum; 0 for a format without ranges.
    double maxFrameRate() const {
        return frameRateRanges.empty() ? 0 : frameRateRanges.front().maxFrameRate;
    }
};

// Capture that stopped by itself: an unplugged camera or microphone, a sound server that went
// away, a replayed movie that ended.
struct CaptureFault {
    enum class Source { camera, microphone };
    enum class Kind { error, ended };
    Source source = Source::camera;
    Kind kind = Kind::error;
    std::string message;
};

// A frame duration of value/timescale seconds.
struct FrameDuration {
    long long value = 0;
    int timescale = 0;
    bool operator==(const FrameDuration&) const = default;
};

}  // namespace trovix
