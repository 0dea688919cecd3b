#include "Services/Parking/ParkingDetector.h"

namespace trovix {

std::optional<ParkingDetector::Change> ParkingDetector::park(Reason reason,
                                                             std::optional<double> speed) {
    if (parked_) {
        return std::nullopt;
    }
    parked_ = true;
    return Change{true, reason, speed};
}

std::optional<ParkingDetector::Change> ParkingDetector::drive(Reason reason, double time,
                                                              std::optional<double> speed) {
    stillSince_ = reason == Reason::drivesOff ? std::nullopt : std::optional(time);
    if (!parked_) {
        return std::nullopt;
    }
    parked_ = false;
    return Change{false, reason, speed};
}

std::optional<ParkingDetector::Change> ParkingDetector::fix(double time,
                                                            std::optional<double> speed) {
    if (!speed || !(*speed >= 0)) {
        return std::nullopt;  // no speed, or one that is not a number
    }
    const bool afterGap = !lastFix_ || time - *lastFix_ > rules_.longestFixGap || time < *lastFix_;
    lastFix_ = time;
    if (*speed > rules_.movingSpeed) {
        return drive(Reason::drivesOff, time, speed);
    }
    if (*speed > rules_.stillSpeed) {
        stillSince_.reset();  // moving, slowly: neither parks nor leaves parking
        return std::nullopt;
    }
    if (!stillSince_ || afterGap) {
        stillSince_ = time;
    }
    if (time - *stillSince_ >= rules_.stillFor) {
        return park(Reason::stoodStill, speed);
    }
    return std::nullopt;
}

std::optional<ParkingDetector::Change> ParkingDetector::signal(bool held, double time) {
    return held ? park(Reason::signalOn) : drive(Reason::signalOff, time);
}

std::optional<ParkingDetector::Change> ParkingDetector::toggle(double time) {
    return parked_ ? drive(Reason::driverOff, time) : park(Reason::driverOn);
}

std::optional<ParkingDetector::Change> ParkingDetector::impact(double time) {
    return drive(Reason::impact, time);
}

}  // namespace trovix
