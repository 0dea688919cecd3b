/*
 * Cuts the accelerometer's samples into windows and judges each by the widest range of a single
 * axis. A window is judged only when a later sample arrives past its end; that sample then opens
 * the next window. With a first sample at 5.0, one at 6.0 closes the window and, if motion was
 * felt, 5.0 is returned.
 */
#include "Services/Parking/MotionDetector.h"

#include <algorithm>
#include <cmath>

#include "Services/Impact/ImpactDetector.h"

namespace trovix {

void MotionDetector::Range::take(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
}

std::optional<double> MotionDetector::add(const AccelerationSample& sample) {
    constexpr double largest = kLargestReadingG * ImpactDetector::kGravity;
    for (const double value : {sample.time, sample.x, sample.y, sample.z}) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    if (std::max({std::abs(sample.x), std::abs(sample.y), std::abs(sample.z)}) > largest) {
        return std::nullopt;
    }
    std::optional<double> felt;
    if (windowStart_ && sample.time >= *windowStart_ &&
        sample.time - *windowStart_ < kWindowSeconds) {
        x_.take(sample.x);
        y_.take(sample.y);
        z_.take(sample.z);
        return std::nullopt;
    }
    // A time before the window's start skips this, so the old window is dropped unjudged.
    if (windowStart_ && sample.time >= *windowStart_) {
        const double widest = std::max({x_.high - x_.low, y_.high - y_.low, z_.high - z_.low});
        if (widest > kThresholdG * ImpactDetector::kGravity) {
            felt = *windowStart_;
        }
    }
    // A new window; also when the sensor's clock began again.
    windowStart_ = sample.time;
    x_ = {sample.x, sample.x};
    y_ = {sample.y, sample.y};
    z_ = {sample.z, sample.z};
    return felt;
}

}  // namespace trovix
