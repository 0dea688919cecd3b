#pragma once

#include <cstdint>
#include <optional>

namespace trovix {

// What parking mode follows: the speeds and how long the car must stand.
struct ParkingRules {
    // Standing still alone parks only where the driver asked for it: a car that stands in a
    // jam and then creeps, where most low-speed collisions happen, must stay at the full rate.
    // The ignition, the parked key and the driver's toggle are what park it otherwise.
    bool parksWhenStill = false;
    double stillSpeed = 3.0 / 3.6;  // m/s
    double stillFor = 600;          // seconds
    // A parking the ignition, the key or the toggle made ends on a fix faster than this too:
    // the car drives though its switch says parked. One that standing still made ends on the
    // first fix faster than `stillSpeed`, as it began on a guess.
    double movingSpeed = 10.0 / 3.6;  // m/s
    // Fixes further apart than this say nothing of the time between them (a tunnel, a
    // garage): standing still is counted again from the fix after such a gap.
    double longestFixGap = 10;
    // A parked signal or the driver's toggle parks only once it has held this long: a switch
    // that bounces (contacts settle within tens of milliseconds) or a button pressed twice
    // changes nothing, while a deliberate one parks two seconds later.
    double signalSettle = 2;
    // The ignition's supply is a clean signal (the kernel reports the charger's or the
    // adapter's state as its driver sees it, without a contact's bounce), so it parks sooner:
    // with a poll every half second it parks within a second of the ignition going off.
    double ignitionSettle = 0.5;
    // And no sooner than this after parking last ended: a signal that keeps flapping makes
    // one time-lapse segment and one full-rate segment every half minute at most, not a
    // segment per flap pushing older footage out of the loop.
    double shortestDrive = 30;
};

// Tells when the car is parked, from what the recorder can know: the ignition (a power supply
// that is online while it is on), a parked signal (a key held while parked: a switch on the
// handbrake), the driver's toggle and, where the driver wants it, standing still. Parked once
// the ignition has been off for `ignitionSettle`, or the signal or the toggle has held for
// `signalSettle` (and `shortestDrive` has passed since parking last ended), or (with
// `parksWhenStill`) once neither the fixes (no faster than `stillSpeed`) nor the accelerometer
// have felt the car move for `stillFor`; driving again, at once, on the ignition, the signal's
// release, the toggle, an impact, or a fix faster than `movingSpeed`; a parking that standing
// still made also ends on the first fix faster than `stillSpeed` or on motion the
// accelerometer feels. Times are seconds on one steady clock.
class ParkingDetector {
public:
    using Rules = ParkingRules;
    enum class Reason {
        stoodStill,   // parked: no faster than the still speed for the whole time
        signalOn,     // parked: the parked signal is held
        driverOn,     // parked: the driver toggled it
        drivesOff,    // driving: a fix faster than the moving speed
        signalOff,    // driving: the parked signal was released
        driverOff,    // driving: the driver toggled it
        impact,       // driving: the car was hit, and what follows is recorded at full rate
        ignitionOff,  // parked: the ignition's supply went offline
        ignitionOn,   // driving: the ignition's supply is online again
        motionFelt,   // driving: the accelerometer felt the car move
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
    // The ignition's supply is `online`, or not, at `time`.
    std::optional<Change> ignition(bool online, double time);
    // The accelerometer felt the car move at `time`.
    std::optional<Change> motion(double time);
    // Whether standing still parks; off, it counts nothing and a parking it made goes on
    // until something ends it.
    void setParksWhenStill(bool parks);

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
    std::optional<Change> requestPark(Reason reason, double time, double holdFor);

    struct Request {
        Reason reason = Reason::signalOn;
        double since = 0;
        double holdFor = 0;
    };

    Rules rules_;
    bool parked_ = false;
    Reason parkedBy_ = Reason::stoodStill;
    std::optional<Request> request_;
    std::uint64_t generation_ = 0;
    std::optional<double> drivingSince_;
    std::optional<double> stillSince_;
    std::optional<double> lastFix_;
};

}  // namespace trovix
