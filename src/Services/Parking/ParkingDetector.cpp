#include "Services/Parking/ParkingDetector.h"

#include <algorithm>

namespace trovix {

std::optional<ParkingDetector::Change> ParkingDetector::park(Reason reason,
                                                             std::optional<double> speed) {
    if (parked_) {
        return std::nullopt;
    }
    parked_ = true;
    parkedBy_ = reason;
    return Change{true, reason, speed};
}

std::optional<ParkingDetector::Change> ParkingDetector::drive(Reason reason, double time,
                                                              std::optional<double> speed) {
    stillSince_ = reason == Reason::drivesOff ? std::nullopt : std::optional(time);
    if (request_) {
        request_.reset();
        ++generation_;
    }
    if (!parked_) {
        return std::nullopt;
    }
    parked_ = false;
    drivingSince_ = time;
    return Change{false, reason, speed};
}

std::optional<ParkingDetector::Change> ParkingDetector::requestPark(Reason reason, double time,
                                                                    double holdFor) {
    if (parked_) {
        return std::nullopt;
    }
    request_ = Request{reason, time, holdFor};
    ++generation_;
    if (const auto waiting = pending(time); waiting && waiting->delay <= 0) {
        return settle(waiting->generation);
    }
    return std::nullopt;
}

std::optional<ParkingDetector::Pending> ParkingDetector::pending(double now) const {
    if (!request_ || parked_) {
        return std::nullopt;
    }
    double due = request_->since + request_->holdFor;
    if (drivingSince_) {
        due = std::max(due, *drivingSince_ + rules_.shortestDrive);
    }
    return Pending{generation_, std::max(0.0, due - now)};
}

std::optional<ParkingDetector::Change> ParkingDetector::settle(std::uint64_t generation) {
    if (!request_ || generation != generation_) {
        return std::nullopt;
    }
    const Reason reason = request_->reason;
    request_.reset();
    return park(reason);
}

std::optional<ParkingDetector::Change> ParkingDetector::fix(double time,
                                                            std::optional<double> speed) {
    if (!speed || !(*speed >= 0)) {
        return std::nullopt;  // no speed, or one that is not a number
    }
    const bool afterGap = !lastFix_ || time - *lastFix_ > rules_.longestFixGap || time < *lastFix_;
    lastFix_ = time;
    const bool parkedByAGuess = parked_ && parkedBy_ == Reason::stoodStill;
    if (*speed > rules_.movingSpeed || (*speed > rules_.stillSpeed && parkedByAGuess)) {
        return drive(Reason::drivesOff, time, speed);
    }
    if (*speed > rules_.stillSpeed) {
        stillSince_.reset();  // moving, slowly: neither parks nor leaves parking
        return std::nullopt;
    }
    if (!rules_.parksWhenStill) {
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
    return held ? requestPark(Reason::signalOn, time, rules_.signalSettle)
                : drive(Reason::signalOff, time);
}

std::optional<ParkingDetector::Change> ParkingDetector::toggle(double time) {
    if (parked_) {
        return drive(Reason::driverOff, time);
    }
    if (request_) {
        // Pressed again before it held: the driver changed their mind (or the button bounced).
        request_.reset();
        ++generation_;
        return std::nullopt;
    }
    return requestPark(Reason::driverOn, time, rules_.signalSettle);
}

std::optional<ParkingDetector::Change> ParkingDetector::impact(double time) {
    return drive(Reason::impact, time);
}

std::optional<ParkingDetector::Change> ParkingDetector::ignition(bool online, double time) {
    return online ? drive(Reason::ignitionOn, time)
                  : requestPark(Reason::ignitionOff, time, rules_.ignitionSettle);
}

std::optional<ParkingDetector::Change> ParkingDetector::motion(double time) {
    if (parked_ && parkedBy_ == Reason::stoodStill) {
        return drive(Reason::motionFelt, time);
    }
    // The car moved: standing still is counted from here. A park the ignition, the key or the
    // toggle asked for is theirs to make (a door closed as the driver leaves is felt too).
    if (stillSince_) {
        stillSince_ = time;
    }
    return std::nullopt;
}

void ParkingDetector::setParksWhenStill(bool parks) {
    rules_.parksWhenStill = parks;
    if (!parks) {
        stillSince_.reset();
    }
}

}  // namespace trovix
