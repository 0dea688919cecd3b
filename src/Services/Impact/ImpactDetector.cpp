#include "Services/Impact/ImpactDetector.h"

#include <cmath>
#include <utility>

namespace trovix {

// Hard braking and fast cornering stay under 1 g; a windscreen mount sees potholes, kerbs and
// speed bumps as vertical spikes of up to about 1.5 g; a collision, even a slow one, peaks at
// 2 g and more. Medium sits above the road and below collisions; high also catches a firm
// knock on a parked car (and the worst potholes); low keeps only hard crashes.
std::optional<double> impactThresholdG(ImpactSensitivity sensitivity) {
    switch (sensitivity) {
        case ImpactSensitivity::off:
            return std::nullopt;
        case ImpactSensitivity::low:
            return 3.0;
        case ImpactSensitivity::medium:
            return 2.0;
        case ImpactSensitivity::high:
            return 1.2;
    }
    return std::nullopt;
}

namespace {

bool readable(const AccelerationSample& sample) {
    constexpr double kLargest = ImpactDetector::kLargestReadingG * ImpactDetector::kGravity;
    const auto within = [](double value) {
        return std::isfinite(value) && std::fabs(value) <= kLargest;
    };
    return std::isfinite(sample.time) && within(sample.x) && within(sample.y) && within(sample.z);
}

}  // namespace

std::optional<ImpactEvent> ImpactDetector::add(const AccelerationSample& sample) {
    if (!readable(sample)) {
        ++ignored_;
        return std::nullopt;
    }
    if (!gravity_ || sample.time < lastTime_) {
        // The first sample, or the stream began again (the sensor was unplugged): its value is
        // taken as gravity. The times before are another clock's: a crash whose peak window was
        // open is told with the peak it reached, and its hold ends.
        gravity_ = sample;
        lastTime_ = sample.time;
        holdUntil_.reset();
        return std::exchange(pending_, std::nullopt);
    }
    const double step = sample.time - lastTime_;
    lastTime_ = sample.time;
    const double follow = step / (kGravitySeconds + step);
    gravity_->x += follow * (sample.x - gravity_->x);
    gravity_->y += follow * (sample.y - gravity_->y);
    gravity_->z += follow * (sample.z - gravity_->z);
    const double jolt =
        std::sqrt(std::pow(sample.x - gravity_->x, 2) + std::pow(sample.y - gravity_->y, 2) +
                  std::pow(sample.z - gravity_->z, 2)) /
        kGravity;

    if (pending_) {
        pending_->peakG = std::max(pending_->peakG, jolt);
        if (sample.time - pending_->time >= kPeakWindowSeconds) {
            const ImpactEvent event = *pending_;
            pending_.reset();
            return event;
        }
        return std::nullopt;
    }
    const auto threshold = impactThresholdG(sensitivity_);
    if (!threshold || jolt < *threshold) {
        return std::nullopt;
    }
    if (holdUntil_ && sample.time < *holdUntil_) {
        holdUntil_ = sample.time + kHoldSeconds;  // the same crash goes on
        return std::nullopt;
    }
    holdUntil_ = sample.time + kHoldSeconds;
    pending_ = ImpactEvent{sample.time, jolt};
    return std::nullopt;
}

}  // namespace trovix
