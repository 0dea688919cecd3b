/*
 * Plays timed events through ParkingDetector and compares the changes between driving and parked,
 * each with its time and reason, with the expected list. A table of short scripts covers fixes,
 * signals, the toggle, the ignition, impacts and motion, while a second test feeds the detector
 * from NMEA sentences. Some parks come directly from an event, others only after a signal has held
 * for a while. For the latter the player keeps the time due and settles it between events, so no
 * test waits on a real clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NmeaLines.h"
#include "Platform/Location/NmeaSentence.h"
#include "Services/Parking/ParkingDetector.h"

namespace trovix {
namespace {

using Reason = ParkingDetector::Reason;

// One step of a script. Times are in seconds and have to rise through a script, since the player
// settles waiting parks as it passes their time.
struct Event {
    enum class Kind {
        fix,
        fixWithoutSpeed,
        signalOn,
        signalOff,
        toggle,
        impact,
        ignitionOn,
        ignitionOff,
        motion
    };
    double time = 0;
    Kind kind = Kind::fix;
    // Read for a plain fix only; the other kinds leave it at 0.
    double kmh = 0;
};

// Comparing whole lists of these also catches changes too many, not just missing ones.
struct Seen {
    double time;
    bool parked;
    Reason reason;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print the lists readably; the reason appears as its number in the
// enumeration.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << (seen.parked ? "parked" : "driving") << " at " << seen.time << " ("
               << static_cast<int>(seen.reason) << ")";
}

// A fix a second from `from` to `to` (both included) at `kmh`.
void fixes(std::vector<Event>& events, double from, double to, double kmh) {
    // Both ends count, so 0 to 299 gives 300 fixes that span only 299 seconds. The speed is the
    // same for all of them.
    for (double t = from; t <= to; t += 1) {
        events.push_back({t, Event::Kind::fix, kmh});
    }
}

// Plays the events in order; a park that waits for a signal to hold is settled at its time, as
// the recorder's timer does, unless an event came first.
std::vector<Seen> play(const std::vector<Event>& events, ParkingRules rules) {
    ParkingDetector detector(rules);
    std::vector<Seen> seen;
    // The time at which the waiting park falls due, and the generation the detector gave for it. A
    // later request replaces it, so one at most is waiting.
    std::optional<std::pair<double, std::uint64_t>> due;
    const auto settleUntil = [&](double time) {
        // A park due at the very time of an event is settled before that event. With a signal at 6
        // and fixes each second, the park is seen at 8, ahead of the fix at 8.
        if (due && due->first <= time) {
            // The request may have been overtaken since it was made, and the generation lets the
            // detector tell. With the ignition off at 10 and on again at 10.3, the entry due at
            // 10.5 is still settled before the fix at 11 and must give no change.
            if (const auto change = detector.settle(due->second)) {
                seen.push_back({due->first, change->parked, change->reason});
            }
            due.reset();
        }
    };
    for (const Event& event : events) {
        settleUntil(event.time);
        std::optional<ParkingDetector::Change> change;
        switch (event.kind) {
            case Event::Kind::fix:
                // Scripts are written in km/h, while the detector takes metres per second.
                change = detector.fix(event.time, event.kmh / 3.6);
                break;
            case Event::Kind::fixWithoutSpeed:
                change = detector.fix(event.time, std::nullopt);
                break;
            case Event::Kind::signalOn:
                change = detector.signal(true, event.time);
                break;
            case Event::Kind::signalOff:
                change = detector.signal(false, event.time);
                break;
            case Event::Kind::toggle:
                change = detector.toggle(event.time);
                break;
            case Event::Kind::impact:
                change = detector.impact(event.time);
                break;
            case Event::Kind::ignitionOn:
                change = detector.ignition(true, event.time);
                break;
            case Event::Kind::ignitionOff:
                change = detector.ignition(false, event.time);
                break;
            case Event::Kind::motion:
                change = detector.motion(event.time);
                break;
        }
        if (change) {
            seen.push_back({event.time, change->parked, change->reason});
        }
        // Asked after every event, whether or not it changed anything, because a signal that
        // starts to wait gives no change yet. When nothing is pending an older entry stays, and
        // its generation decides what becomes of it.
        if (const auto pending = detector.pending(event.time)) {
            due = std::pair(event.time + pending->delay, pending->generation);
        }
    }
    // Far beyond any script, so a park still waiting after the last event is settled too: the
    // flapping ignition ends at 25 but parks at 50.
    settleUntil(1e9);
    return seen;
}

// The rules of a driver who asked for parking on standing still, after five minutes.
ParkingRules parksWhenStill(double after = 300) {
    ParkingRules rules;
    rules.parksWhenStill = true;
    rules.stillFor = after;
    return rules;
}

TEST(ParkingDetectorTest, DrivesAndSignals) {
    using K = Event::Kind;
    struct Case {
        const char* name;
        std::vector<Event> (*events)();
        std::vector<Seen> expected;
        // Cases that name no rules park on standing still after 300 seconds. Those ending in
        // ParkingRules() show what happens with the defaults.
        ParkingRules rules = parksWhenStill();
    };
    const Case cases[] = {
        {"standing a second short of five minutes",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 299, 0);
             return e;
         },
         {}},
        {"standing five minutes with the receiver's jitter",
         [] {
             std::vector<Event> e;
             for (int t = 0; t <= 310; ++t) {
                 e.push_back({double(t), K::fix, (t % 3) * 1.4});  // 0, 1.4, 2.8 km/h
             }
             return e;
         },
         {{300, true, Reason::stoodStill}}},
        {"a gap in the fixes starts the count again",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 200, 0);
             // The count begins again with the first fix after the gap, so the park comes at 215 +
             // 300 = 515 and not at 300.
             fixes(e, 215, 520, 0);  // 15 s without a fix: a tunnel
             return e;
         },
         {{515, true, Reason::stoodStill}}},
        {"creeping in a queue never parks",
         [] {
             std::vector<Event> e;
             for (int t = 0; t <= 900; ++t) {
                 // Fifty seconds still and ten at 5 km/h in each minute: the stops add up to far
                 // more than five minutes, but no single one lasts that long.
                 e.push_back({double(t), K::fix, t % 60 < 50 ? 0.0 : 5.0});
             }
             return e;
         },
         {}},
        {"fixes without a speed say nothing",
         [] {
             std::vector<Event> e;
             for (int t = 0; t <= 400; ++t) {
                 e.push_back({double(t), K::fixWithoutSpeed, 0});
             }
             return e;
         },
         {}},
        {"parked by standing still, the first fix over 3 km/h drives off at once",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 305, 0);
             // 2.5 km/h stays under the limit that ends this kind of park, so the change belongs
             // to the fix at 308.
             fixes(e, 306, 307, 2.5);
             fixes(e, 308, 310, 4);
             return e;
         },
         {{300, true, Reason::stoodStill}, {308, false, Reason::drivesOff}}},
        {"with the rules as they come, standing still never parks",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 3600, 0);
             return e;
         },
         {},
         ParkingRules()},
        {"the ignition going off parks half a second on, coming on drives at once",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 9, 0);
             e.push_back({10, K::ignitionOff});
             fixes(e, 11, 49, 0);
             e.push_back({50, K::ignitionOn});
             return e;
         },
         {{10.5, true, Reason::ignitionOff}, {50, false, Reason::ignitionOn}},
         ParkingRules()},
        {"an ignition off for less than its settle changes nothing",
         [] {
             std::vector<Event> e;
             e.push_back({10, K::ignitionOff});
             e.push_back({10.3, K::ignitionOn});
             fixes(e, 11, 20, 0);
             return e;
         },
         {},
         ParkingRules()},
        {"a flapping ignition parks again only half a minute after parking ended",
         [] {
             std::vector<Event> e;
             e.push_back({10, K::ignitionOff});
             e.push_back({20, K::ignitionOn});
             // Parking ended at 20, so the next park waits until 20 + 30 = 50, much longer than
             // the usual half second after 25.
             e.push_back({25, K::ignitionOff});
             return e;
         },
         {{10.5, true, Reason::ignitionOff},
          {20, false, Reason::ignitionOn},
          {50, true, Reason::ignitionOff}},
         ParkingRules()},
        {"parked by the ignition: motion and creeping change nothing, 11 km/h drives off",
         [] {
             std::vector<Event> e;
             e.push_back({1, K::ignitionOff});
             e.push_back({5, K::motion});
             // 8 km/h would end a park that came from standing still, but one made by the ignition
             // holds until the faster fix at 11.
             fixes(e, 6, 10, 8);
             fixes(e, 11, 12, 11);
             return e;
         },
         {{1.5, true, Reason::ignitionOff}, {11, false, Reason::drivesOff}}},
        {"parked by standing still, the accelerometer's motion drives",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 310, 0);
             e.push_back({310.5, K::motion});
             fixes(e, 311, 320, 0);
             return e;
         },
         {{300, true, Reason::stoodStill}, {310.5, false, Reason::motionFelt}}},
        {"motion the accelerometer feels counts standing still again",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 200, 0);
             e.push_back({200.5, K::motion});
             // The motion at 200.5 discards the count, which starts anew at the fix at 201 and is
             // full at 501.
             fixes(e, 201, 520, 0);
             return e;
         },
         {{501, true, Reason::stoodStill}}},
        {"the signal parks and its release drives",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 5, 0);
             e.push_back({6, K::signalOn});
             fixes(e, 7, 20, 0);
             e.push_back({21, K::signalOff});
             fixes(e, 22, 100, 0);
             return e;
         },
         {{8, true, Reason::signalOn}, {21, false, Reason::signalOff}}},
        {"the driver's toggle, both ways, even while moving slowly",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 5, 6);
             e.push_back({6, K::toggle});
             fixes(e, 7, 20, 6);
             e.push_back({21, K::toggle});
             return e;
         },
         {{8, true, Reason::driverOn}, {21, false, Reason::driverOff}}},
        {"a signal released before it held, or a toggle pressed twice, changes nothing",
         [] {
             std::vector<Event> e;
             e.push_back({1, K::signalOn});
             // The signal held for 1.5 seconds, short of the two it needs, and the toggles are 0.3
             // seconds apart, so neither request lives long enough to park.
             e.push_back({2.5, K::signalOff});
             e.push_back({10, K::toggle});
             e.push_back({10.3, K::toggle});
             fixes(e, 11, 40, 0);
             return e;
         },
         {}},
        {"a bouncing switch parks once, two seconds after it came to rest",
         [] {
             std::vector<Event> e;
             for (int i = 0; i < 51; ++i) {
                 // The 51 events end on an even index, so the last one is signalOn at 5 + 50 *
                 // 0.02 = 6, and the park follows two seconds after that.
                 e.push_back({5 + i * 0.02, i % 2 == 0 ? K::signalOn : K::signalOff});
             }
             return e;
         },
         {{8, true, Reason::signalOn}}},
        {"a storm of toggles while parked leaves at once and parks again half a minute on",
         [] {
             std::vector<Event> e;
             e.push_back({0, K::toggle});
             for (int i = 0; i < 102; ++i) {  // it ends asking to park
                 // The first toggle ends the park at 10; the last, at 12.02, asks for it again.
                 // The half minute counts from the end at 10, which gives 40.
                 e.push_back({10 + i * 0.02, K::toggle});
             }
             return e;
         },
         {{2, true, Reason::driverOn},
          {10, false, Reason::driverOff},
          {40, true, Reason::driverOn}}},
        {"an impact ends parking; standing on parks again five minutes later",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 400, 0);
             e.push_back({400.5, K::impact});
             // The impact at 400.5 restarts the count, so standing still is full again at 401 +
             // 300 = 701, inside the fixes that run to 710.
             fixes(e, 401, 710, 0);
             return e;
         },
         {{300, true, Reason::stoodStill},
          {400.5, false, Reason::impact},
          {701, true, Reason::stoodStill}}},
        {"an impact while driving changes nothing",
         [] {
             std::vector<Event> e;
             fixes(e, 0, 10, 50);
             e.push_back({10.5, K::impact});
             fixes(e, 11, 20, 50);
             return e;
         },
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(play(c.events(), c.rules), c.expected) << c.name;
    }
}

// A recorded stop, with parking on standing still after five minutes: in at 40 km/h, braking,
// six minutes parked with the receiver's jitter, then away again. Parked five minutes after the
// car stood still, driving on the fix that passes 3 km/h, and nothing else.
TEST(ParkingDetectorTest, AReplayedStopOfSixMinutes) {
    std::vector<std::string> log;
    const int start = 10 * 3600;
    int t = start;
    for (int i = 0; i < 60; ++i) {
        log.push_back(testing::rmcSentence(t++, 40));
    }
    // Braking ends on a fix at 4 km/h, still above 3, so the count starts at the first fix after
    // the loop, 69 seconds into the log.
    for (int kmh = 36; kmh > 0; kmh -= 4) {
        log.push_back(testing::rmcSentence(t++, kmh));
    }
    const int stoodStill = t;
    for (int i = 0; i < 360; ++i) {
        // Every seventh fix shows 1.8 km/h, which is under the limit and must not restart the
        // count.
        log.push_back(testing::rmcSentence(t++, i % 7 == 3 ? 1.8 : 0.0));
    }
    const int away = t;
    for (int kmh = 2; kmh <= 30; kmh += 3) {
        log.push_back(testing::rmcSentence(t++, kmh));  // 2, 5: the second passes 3 km/h
    }

    ParkingDetector detector(parksWhenStill());
    std::vector<Seen> seen;
    for (const std::string& line : log) {
        const auto fix = parseRmcSentence(line);
        ASSERT_TRUE(fix) << line;
        // A negative speed is handed on as no speed at all, so that it is not mistaken for
        // standing still.
        const auto speed =
            fix->fix.speed >= 0 ? std::optional<double>(fix->fix.speed) : std::nullopt;
        if (const auto change = detector.fix(fix->secondsOfDay, speed)) {
            seen.push_back({fix->secondsOfDay, change->parked, change->reason});
        }
    }
    // The log starts at 36000 seconds of the day, so the park is due at 36069 + 300 = 36369. The
    // car moves from 36429 and passes 3 km/h one fix later, at 36430.
    EXPECT_EQ(seen, (std::vector<Seen>{{double(stoodStill + 300), true, Reason::stoodStill},
                                       {double(away + 1), false, Reason::drivesOff}}));
}

}  // namespace
}  // namespace trovix
