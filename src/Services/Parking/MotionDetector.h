#pragma once

#include <optional>

#include "Platform/Sensors/AccelerationSample.h"

namespace trovix {

// Tells when an accelerometer feels the car move. The samples are taken a second at a time;
// the car moved in that second when any axis ranged over more than kThresholdG (gravity, a
// tilt in the mount and the sensor's offset are constant within a second, so they drop out).
// A parked car's sensor ranges over some hundredths of a g (its noise, the wind); a car
// pulling away, braking in a queue or rolling over a kerb, a tenth and more — as does a
// door, a passenger or a knock, each a reason to watch at the full rate too. A sample no
// accelerometer could give (not a number, infinite, beyond kLargestReadingG) is ignored.
// Not thread-safe: one source thread feeds it.
class MotionDetector {
public:
    static constexpr double kThresholdG = 0.08;
    static constexpr double kWindowSeconds = 1.0;
    static constexpr double kLargestReadingG = 400;

    // The time of the window's first sample when the window this sample closes felt motion:
    // at most once a second, however long the car moves.
    std::optional<double> add(const AccelerationSample& sample);

private:
    struct Range {
        double low = 0, high = 0;
        void take(double value);
    };
    std::optional<double> windowStart_;
    Range x_, y_, z_;
};

}  // namespace trovix
