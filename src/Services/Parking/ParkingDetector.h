#pragma once

#include <cstdint>
#include <optional>

namespace trovix {

// What parking mode follows: the speeds and how long the car must stand.
struct ParkingRules {
    double stillSpeed = 3.0 / 3.6;    // m/s
    double stillFor = 300;            // seconds
    double movingSpeed = 10.0 / 3.6;  // m/s
    // Fixes further apart than this say nothing of the time between them (a tunnel, a
    // garage): standing still is counted again from the fix after such a gap.
    double longestFixGap = 10;
    // A parked signal or the driver's toggle parks only once it has held this long: a switch
    // that bounces (contacts settle within tens of milliseconds) or a button pressed twice
    // changes nothing, while a deliberate one parks two seconds later.
    double signalSettle = 2;
    // And no sooner than this after parking last ended: a signal that keeps flapping makes
    // one time-lapse segment and one full-rate segment every half minute at most, not a
    // segment per flap pushing older footage out of the loop.
    double shortestDrive = 30;
};

// Tells when the car is parked, from what the recorder can know: the speed of the location
// fixes, a parked signal (a key held while parked: a switch on the handbrake or the ignition),
// and the driver's toggle. Parked once the car has gone no faster than `stillSpeed` for
// `stillFor`, or once the signal or the toggle has held for `signalSettle` (and `shortestDrive`
// has passed since parking last ended); driving again, at once, on the first fix faster
// than `movingSpeed`, on the signal's release, on the toggle, or on an impact. Between the two
// speeds nothing changes, so a car creeping in a queue is not taken in and out of parking.
// Times are seconds on one steady clock.
class ParkingDetector {
public:
    using Rules = ParkingRules;
    enum class Reason {
        stoodStill,  // parked: no faster than the still speed for the whole time
        signalOn,    // parked: the parked signal is held
        driverOn,    // parked: the driver toggled it
        drivesOff,   // driving: a fix faster than the moving speed
        signalOff,   // driving: the parked signal was released
        driverOff,   // driving: the driver toggled it
        impact,      // driving: the car was hit, and what follows is recorded at full rate
    };
    struct Change {
        bool parked = false;
        Reason reason = Reason::stoodStill;
        std::optional<double> speed;  // m/s, for a change a fix made
    };

    explicit ParkingDetector(Rules rules = Rules()) : rules_(rules) {}

    // A fix at `time`; one without a speed says nothing.
    std::optional<Change> fix(double time, std::optional<double> speed);
    // The parked signal was pressed (`held`) or released at `time`.
    std::optional<Change> signal(bool held, double time);
    std::optional<Change> toggle(double time);
    std::optional<Change> impact(double time);

    // A park the signal or the toggle asked for and that has yet to hold: `settle(generation)`
    // after `delay` seconds parks, unless something changed in between.
    struct Pending {
        std::uint64_t generation = 0;
        double delay = 0;
    };
    std::optional<Pending> pending(double now) const;
    std::optional<Change> settle(std::uint64_t generation);

    bool isParked() const { return parked_; }
    const Rules& rules() const { return rules_; }

private:
    std::optional<Change> park(Reason reason, std::optional<double> speed = std::nullopt);
    // Driving again: standing still is counted from `time`, so it takes the whole time again.
    std::optional<Change> drive(Reason reason, double time,
                                std::optional<double> speed = std::nullopt);

    // A signal or toggle asks to park; it parks once it has held (at once when nothing says wait).
    std::optional<Change> requestPark(Reason reason, double time);

    struct Request {
        Reason reason = Reason::signalOn;
        double since = 0;
    };

    Rules rules_;
    bool parked_ = false;
    std::optional<Request> request_;
    std::uint64_t generation_ = 0;
    std::optional<double> drivingSince_;
    std::optional<double> stillSince_;
    std::optional<double> lastFix_;
};

}  // namespace trovix
