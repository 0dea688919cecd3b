#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace trovix {

// The values each numeric recording setting may take, declared once beside the defaults table:
// the settings screens offer the choices, the stored settings and the command line accept the
// range, and a value outside it falls back to the default.

// Segment length, seconds. Lengths shorter than the screens offer (2 min) are accepted for
// measurements and tests; longer ones never (a segment is the footage a crash can cost).
struct SegmentLengthRange {
    static constexpr double shortest = 1;
    static constexpr double longest = 1800;
    static constexpr double fallback = 300;
    static constexpr std::array<double, 5> choices = {120, 300, 600, 1200, 1800};
    static constexpr bool accepts(double seconds) {
        return std::isfinite(seconds) && seconds >= shortest && seconds <= longest;
    }
};

// Segments kept in the loop, or as many as the volume holds while the reserve stays free
// (`asMuchAsFits`: no count, the free-space rule alone trims the loop).
struct SegmentsInLoopRange {
    static constexpr std::int64_t fewest = 1;
    static constexpr std::int64_t most = 20;
    static constexpr std::int64_t fallback = 5;
    static constexpr std::int64_t asMuchAsFits = -1;
    static constexpr bool accepts(std::int64_t count) {
        return (count >= fewest && count <= most) || count == asMuchAsFits;
    }
};

// Frames per second.
struct FrameRateChoices {
    static constexpr std::array<std::int64_t, 4> choices = {7, 15, 30, 60};
    static constexpr std::int64_t fallback = 30;
    static constexpr bool accepts(std::int64_t rate) {
        for (const auto choice : choices) {
            if (choice == rate) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace trovix
