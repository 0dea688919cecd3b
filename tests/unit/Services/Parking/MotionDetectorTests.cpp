#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "NmeaLines.h"
#include "Platform/Location/NmeaSentence.h"
#include "Services/Impact/ImpactDetector.h"
#include "Services/Parking/MotionDetector.h"
#include "Services/Parking/ParkingDetector.h"

namespace trovix {
namespace {

constexpr double g = ImpactDetector::kGravity;

// `seconds` of samples at 100 a second from `from`, the sensor flat (gravity on z) plus `shake`.
std::vector<AccelerationSample> flat(
    double from, double seconds, double (*shake)(double time) = [](double) { return 0.0; }) {
    std::vector<AccelerationSample> samples;
    for (int i = 0; i < seconds * 100; ++i) {
        const double t = from + i / 100.0;
        samples.push_back({t, shake(t) * 0.3, shake(t + 0.37), g + shake(t + 0.71)});
    }
    return samples;
}

// A parked car's sensor: ±0.01 g of noise, never the same twice in a row.
double noise(double t) {
    return 0.01 * g * std::sin(t * 773.1) * std::cos(t * 91.7);
}

TEST(MotionDetectorTest, FeelsTheCarMoveAndNotItsNoise) {
    struct Case {
        const char* name;
        std::vector<AccelerationSample> samples;
        std::vector<double> felt;  // the windows' first samples
    };
    auto pullAway = flat(0, 3, noise);
    for (auto& sample : pullAway) {
        if (sample.time >= 1.5) {
            sample.x += 0.12 * g;  // a car pulling away at walking pace
        }
    }
    auto broken = flat(0, 3, noise);
    broken[120].x = std::numeric_limits<double>::quiet_NaN();
    broken[150].y = std::numeric_limits<double>::infinity();
    broken[180].z = 1e300;
    auto clockAgain = flat(100, 1.5, noise);
    for (const auto& sample : flat(0, 1.5, noise)) {
        clockAgain.push_back(sample);
    }
    const Case cases[] = {
        {"a parked car's noise for a minute", flat(0, 60, noise), {}},
        {"pulling away, felt in the window it began in", pullAway, {1}},
        {"a car rolling on, felt once a second",
         flat(0, 4.5, [](double t) { return 0.06 * g * std::sin(t * 60); }),
         {0, 1, 2, 3}},
        {"samples no accelerometer gives are passed over", broken, {}},
        {"the sensor's clock beginning again", clockAgain, {}},
    };
    for (const Case& c : cases) {
        MotionDetector detector;
        std::vector<double> felt;
        for (const auto& sample : c.samples) {
            if (const auto when = detector.add(sample)) {
                felt.push_back(*when);
            }
        }
        EXPECT_EQ(felt, c.felt) << c.name;
    }
}

// Replayed drives: the receiver's NMEA and the accelerometer's replay file, a second of each at
// a time, through what the recorder runs on them (the motion and impact detectors and the
// parking detector), at ten samples a second.
struct Drive {
    std::vector<std::string> nmea;  // one fix a second from 10:00:00
    std::string accelerometer;      // "time, x, y, z" lines, as a replay file holds them
};

using Reason = ParkingDetector::Reason;
struct Seen {
    double time;
    bool parked;
    Reason reason;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << (seen.parked ? "parked" : "driving") << " at " << seen.time << " ("
               << static_cast<int>(seen.reason) << ")";
}

// `minutes` at `kmh(t)` with the sensor shaken by `shake(t)` (in g, on the car's long axis).
void add(Drive& drive, double minutes, double (*kmh)(int second), double (*shake)(double time),
         std::optional<double> bumpAt = std::nullopt) {
    const int start = static_cast<int>(drive.nmea.size());
    char line[128];
    for (int s = start; s < start + minutes * 60; ++s) {
        drive.nmea.push_back(testing::rmcSentence(10 * 3600 + s, kmh(s)));
        for (int i = 0; i < 10; ++i) {
            const double t = s + i / 10.0;
            double x = shake(t) * g;
            if (bumpAt && std::abs(t - *bumpAt) < 0.05) {
                x += 1.5 * g;  // a bump into the car ahead
            }
            std::snprintf(line, sizeof line, "%.2f, %.4f, %.4f, %.4f\n", t, x, 0.0, g + noise(t));
            drive.accelerometer += line;
        }
    }
}

std::vector<Seen> replay(const Drive& drive, ParkingRules rules, bool withAccelerometer) {
    ParkingDetector parking(rules);
    MotionDetector motion;
    ImpactDetector impacts(ImpactSensitivity::medium);
    std::vector<Seen> seen;
    const auto follow = [&](double time, const std::optional<ParkingDetector::Change>& change) {
        if (change) {
            seen.push_back({time, change->parked, change->reason});
        }
    };
    std::istringstream samples(drive.accelerometer);
    std::string line;
    for (const std::string& sentence : drive.nmea) {
        const auto fix = parseRmcSentence(sentence);
        EXPECT_TRUE(fix) << sentence;
        const double second = fix->secondsOfDay - 10 * 3600;
        follow(second, parking.fix(second, fix->fix.speed));
        for (int i = 0; withAccelerometer && i < 10 && std::getline(samples, line); ++i) {
            AccelerationSample sample;
            EXPECT_EQ(std::sscanf(line.c_str(), "%lf, %lf, %lf, %lf", &sample.time, &sample.x,
                                  &sample.y, &sample.z),
                      4)
                << line;
            if (const auto felt = motion.add(sample)) {
                follow(sample.time, parking.motion(sample.time));
            }
            if (impacts.add(sample)) {
                follow(sample.time, parking.impact(sample.time));
            }
        }
    }
    return seen;
}

double standing(int) {
    return 0;
}
double creeping(int s) {
    return 5 + 3 * std::sin(s / 7.0);
}  // between 2 and 8 km/h
double rollingAt2(int) {
    return 2;
}
double idling(double t) {
    return noise(t) / g;
}  // in g, as `add` takes it
double road(double t) {
    return 0.05 * std::sin(t * 37.0);
}  // a slow car's ride, ±0.05 g

TEST(ParkingReplayTest, AJamStaysAtTheFullRateAndAParkedCarWakesOnTheFirstMotion) {
    Drive jam;  // 6 minutes standing, then 20 creeping with a bump at 15 minutes in
    add(jam, 6, standing, idling);
    add(jam, 20, creeping, road, 15 * 60.0);

    Drive stop;  // 11 minutes standing, then rolling on at 2 km/h, then creeping
    add(stop, 11, standing, idling);
    add(stop, 1, rollingAt2, road);
    add(stop, 1, creeping, road);

    ParkingRules whenStill;
    whenStill.parksWhenStill = true;
    struct Case {
        const char* name;
        const Drive& drive;
        ParkingRules rules;
        bool withAccelerometer;
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        {"the jam, as the recorder comes", jam, ParkingRules(), true, {}},
        {"the jam, parking on standing still: ten minutes never passed", jam, whenStill, true, {}},
        {"a stop, as the recorder comes", stop, ParkingRules(), true, {}},
        {"a stop, parking on standing still: the first motion ends it",
         stop,
         whenStill,
         true,
         {{600, true, Reason::stoodStill}, {661, false, Reason::motionFelt}}},
        {"a stop with no accelerometer: the first fix over 3 km/h ends it",
         stop,
         whenStill,
         false,
         {{600, true, Reason::stoodStill}, {720, false, Reason::drivesOff}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replay(c.drive, c.rules, c.withAccelerometer), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace trovix
