#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Sensors/AccelerationSample.h"
#include "Utils/Settings/ImpactSensitivity.h"

namespace trovix {

// The threshold of the acceleration left once gravity is taken away, in g; none when off.
std::optional<double> impactThresholdG(ImpactSensitivity sensitivity);

struct ImpactEvent {
    double time = 0;   // the sample that crossed the threshold
    double peakG = 0;  // the largest acceleration in the moments after it
};

// Finds impacts in a stream of samples. Gravity (and a sensor's tilt in its mount) is what
// changes slowly: a first-order high-pass on each axis takes it away, and what is left is the
// jolt. An impact is the first sample whose jolt reaches the threshold; it is told once the
// peak window after it has passed, with the peak. Further jolts within the hold after it
// belong to the same crash. A sample no accelerometer could give (not a number, infinite, or
// beyond kLargestReadingG on an axis) is ignored and counted: taken in, it would become the
// gravity the next samples are measured against, and every jolt after it would be one endless
// crash. Not thread-safe: one source thread feeds it.
class ImpactDetector {
public:
    static constexpr double kGravity = 9.80665;        // m/s² in one g
    static constexpr double kGravitySeconds = 0.5;     // the high-pass's time constant
    static constexpr double kPeakWindowSeconds = 0.2;  // the peak is looked for this long
    static constexpr double kHoldSeconds = 3.0;        // one crash, one event
    // The widest range accelerometers are made with is ±400 g (the kernel drives such parts,
    // H3LIS331DL's top range), and a crash a car's occupants could survive stays far below it
    // at the windscreen: a larger reading is a fault of the sensor or of a replayed file.
    static constexpr double kLargestReadingG = 400;

    explicit ImpactDetector(ImpactSensitivity sensitivity) : sensitivity_(sensitivity) {}

    void setSensitivity(ImpactSensitivity sensitivity) { sensitivity_ = sensitivity; }
    // An impact whose peak window ended with this sample, if any.
    std::optional<ImpactEvent> add(const AccelerationSample& sample);
    // Samples ignored so far because no accelerometer could have given them.
    std::uint64_t ignoredSamples() const { return ignored_; }

private:
    ImpactSensitivity sensitivity_;
    std::optional<AccelerationSample> gravity_;  // the slow part, per axis
    double lastTime_ = 0;
    std::optional<ImpactEvent> pending_;  // crossed, its peak window still open
    std::optional<double> holdUntil_;
    std::uint64_t ignored_ = 0;
};

}  // namespace trovix
