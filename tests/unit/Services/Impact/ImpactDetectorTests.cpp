// Impacts found in drives made of samples: gravity at a tilt, the road's shaking, potholes and
// collisions, at each sensitivity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "Platform/Bundle/MainBundle.h"
#include "Services/Impact/ImpactDetector.h"

namespace trovix {
namespace {

constexpr double kG = ImpactDetector::kGravity;
constexpr double kRate = 100;  // samples a second, as the IIO source reads them

// A drive of `seconds` with gravity along a tilted mount plus `jolt(t)` (m/s², forward and
// up) on top.
std::vector<AccelerationSample> drive(double seconds,
                                      const std::function<std::array<double, 2>(double)>& jolt) {
    std::vector<AccelerationSample> samples;
    const double tilt = 0.3;  // radians: the mount is not level
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
        const double t = 100.0 + i / kRate;  // any origin
        const auto [forward, up] = jolt(t - 100.0);
        samples.push_back(
            {t, forward + kG * std::sin(tilt), 0.1 * std::sin(t), up + kG * std::cos(tilt)});
    }
    return samples;
}

// A pulse of `g` lasting `seconds` from `start`, half a sine wave as a crash's is.
double pulse(double t, double start, double seconds, double g) {
    return t >= start && t < start + seconds ? g * kG * std::sin(M_PI * (t - start) / seconds) : 0;
}

// The road: a rough surface shaking the mount up and down by up to 0.6 g, and a pothole.
std::array<double, 2> roughRoad(double t) {
    const double shake = 0.6 * kG * std::sin(2 * M_PI * 13 * t) * std::sin(2 * M_PI * 0.7 * t);
    return {0.2 * kG * std::sin(2 * M_PI * 0.3 * t), shake + pulse(t, 12, 0.05, 1.5)};
}

std::vector<ImpactEvent> impacts(const std::vector<AccelerationSample>& samples,
                                 ImpactSensitivity sensitivity) {
    ImpactDetector detector(sensitivity);
    std::vector<ImpactEvent> found;
    for (const auto& sample : samples) {
        if (const auto event = detector.add(sample)) {
            found.push_back(*event);
        }
    }
    return found;
}

TEST(ImpactDetectorTest, DrivesAtEachSensitivity) {
    struct Case {
        const char* what;
        std::function<std::array<double, 2>(double)> jolt;
        ImpactSensitivity sensitivity;
        std::vector<double> times;  // of the impacts found, in s from the start
        double peakG;               // of the first's pulse; the road's shaking may add to it
    };
    const auto collision = [](double t) {
        return std::array<double, 2>{pulse(t, 8, 0.1, -4.0), 0};
    };
    const std::vector<Case> cases{
        {"standing still at a tilt",
         [](double) {
             return std::array<double, 2>{0, 0};
         },
         ImpactSensitivity::high,
         {},
         0},
        {"a rough road with a pothole", roughRoad, ImpactSensitivity::medium, {}, 0},
        {"a rough road with a pothole, sensitivity low", roughRoad, ImpactSensitivity::low, {}, 0},
        {"the pothole, sensitivity high", roughRoad, ImpactSensitivity::high, {12.0}, 1.5},
        {"a collision on the rough road",
         [](double t) {
             auto road = roughRoad(t);
             road[0] += pulse(t, 16, 0.1, 3.0);
             return road;
         },
         ImpactSensitivity::medium,
         {16.0},
         3.0},
        {"a collision of 4 g", collision, ImpactSensitivity::medium, {8.0}, 4.0},
        {"a collision of 4 g, sensitivity low", collision, ImpactSensitivity::low, {8.0}, 4.0},
        {"a collision, impacts off", collision, ImpactSensitivity::off, {}, 0},
        {"two jolts a second apart: one crash",
         [](double t) {
             return std::array<double, 2>{pulse(t, 5, 0.08, 3.0) + pulse(t, 6, 0.08, 3.5), 0};
         },
         ImpactSensitivity::medium,
         {5.0},
         3.0},
        {"two jolts ten seconds apart: two",
         [](double t) {
             return std::array<double, 2>{pulse(t, 5, 0.08, 3.0) + pulse(t, 15, 0.08, 3.0), 0};
         },
         ImpactSensitivity::medium,
         {5.0, 15.0},
         3.0},
    };
    for (const Case& item : cases) {
        const auto found = impacts(drive(20, item.jolt), item.sensitivity);
        ASSERT_EQ(found.size(), item.times.size()) << item.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].time - 100.0, item.times[i], 0.1) << item.what;
        }
        if (!found.empty()) {
            // The high-pass takes a little of a pulse away with gravity; the road's shaking
            // (0.6 g at most) may add to it.
            EXPECT_GE(found[0].peakG, item.peakG * 0.9) << item.what;
            EXPECT_LE(found[0].peakG, item.peakG + 0.65) << item.what;
        }
    }
}

// The drive shipped for simulation: its pothole is road at every sensitivity but high, its
// collision an impact at every sensitivity but off.
TEST(ImpactDetectorTest, TheShippedDriveHasAPotholeAndACollision) {
    std::ifstream file(MainBundle::resourcesDirectory() / "accelerometer-drive.csv");
    ASSERT_TRUE(file);
    std::vector<AccelerationSample> samples;
    std::string line;
    while (std::getline(file, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        AccelerationSample sample;
        if (fields >> sample.time >> sample.x >> sample.y >> sample.z) {
            samples.push_back(sample);
        }
    }
    ASSERT_EQ(samples.size(), 3000u) << "a minute at 50 a second";
    const auto at = [&](ImpactSensitivity sensitivity) {
        std::vector<double> times;
        for (const auto& event : impacts(samples, sensitivity)) {
            times.push_back(std::round(event.time));
        }
        return times;
    };
    EXPECT_EQ(at(ImpactSensitivity::off), std::vector<double>{});
    EXPECT_EQ(at(ImpactSensitivity::low), std::vector<double>{45});
    EXPECT_EQ(at(ImpactSensitivity::medium), std::vector<double>{45});
    EXPECT_EQ(at(ImpactSensitivity::high), (std::vector<double>{20, 45}));
}

TEST(ImpactDetectorTest, UnreadableSamplesAndARestartedClockAreNoImpacts) {
    ImpactDetector detector(ImpactSensitivity::high);
    EXPECT_FALSE(detector.add({0.0, 0, 0, kG}));
    EXPECT_FALSE(detector.add({0.01, NAN, 0, kG}));
    EXPECT_FALSE(detector.add({0.02, 0, INFINITY, kG}));
    // The sensor's clock begins again (it was unplugged) with the sensor now upside down: the
    // new reading is gravity, not a jolt.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(detector.add({-5.0 + i / kRate, 0, 0, -kG})) << i;
    }
}

// Samples no accelerometer can give, one among a drive, then a collision of 4 g ten seconds
// later: each is ignored and counted, and the collision is still found. Taken in, a sample of
// 1e300 became the gravity later ones were measured against: an "impact of inf g" at once and
// every jolt after it the same endless crash.
TEST(ImpactDetectorTest, SamplesNoSensorGivesAreCountedAndImpactsStillFound) {
    struct Case {
        const char* what;
        AccelerationSample bad;  // at 2 s into the drive
        std::uint64_t ignored;
        std::size_t impacts;  // the bad sample's own, if any, and the collision
    };
    constexpr double kBad = 2.0, kCollision = 12.0;
    const double t = 100.0 + kBad;
    const std::vector<Case> cases{
        {"1e300 forward", {t, 1e300, 0, kG}, 1, 1},
        {"-1e300 up", {t, 0, 0, -1e300}, 1, 1},
        {"infinite", {t, 0, INFINITY, kG}, 1, 1},
        {"not a number", {t, NAN, 0, kG}, 1, 1},
        {"a time that is not a number", {NAN, 0, 0, kG}, 1, 1},
        {"an infinite time", {INFINITY, 0, 0, kG}, 1, 1},
        {"500 g, beyond any sensor's range", {t, 500 * kG, 0, kG}, 1, 1},
        {"150 g, within a sensor's range: an impact of its own", {t, 150 * kG, 0, kG}, 0, 2},
    };
    for (const Case& item : cases) {
        auto samples = drive(20, [&](double at) {
            return std::array<double, 2>{pulse(at, kCollision, 0.1, -4.0), 0};
        });
        const auto at = static_cast<std::ptrdiff_t>(kBad * kRate);
        samples.insert(samples.begin() + at, item.bad);
        ImpactDetector detector(ImpactSensitivity::medium);
        std::vector<ImpactEvent> found;
        for (const auto& sample : samples) {
            if (const auto event = detector.add(sample)) {
                found.push_back(*event);
            }
        }
        EXPECT_EQ(detector.ignoredSamples(), item.ignored) << item.what;
        ASSERT_EQ(found.size(), item.impacts) << item.what;
        for (const auto& event : found) {
            EXPECT_TRUE(std::isfinite(event.peakG)) << item.what;
        }
        EXPECT_NEAR(found.back().time - 100.0, kCollision, 0.1) << item.what;
        EXPECT_GE(found.back().peakG, 4.0 * 0.9) << item.what;
        EXPECT_LE(found.back().peakG, 4.0 * 1.1) << item.what;
    }
}

// The sensor's clock begins again while a crash's peak window is open (the blow unplugged it):
// that crash is told, and the next one, on the new clock, is found too.
TEST(ImpactDetectorTest, AClockBeginningAgainMidCrashEndsNoDetection) {
    ImpactDetector detector(ImpactSensitivity::medium);
    std::vector<ImpactEvent> found;
    const auto feed = [&](const std::vector<AccelerationSample>& samples) {
        for (const auto& sample : samples) {
            if (const auto event = detector.add(sample)) {
                found.push_back(*event);
            }
        }
    };
    auto before = drive(5.05, [](double at) {
        return std::array<double, 2>{pulse(at, 5, 0.1, 3.0), 0};
    });
    feed(before);
    ASSERT_TRUE(found.empty()) << "its peak window is still open";
    std::vector<AccelerationSample> after = drive(20, [](double at) {
        return std::array<double, 2>{pulse(at, 10, 0.1, 4.0), 0};
    });
    for (auto& sample : after) {
        sample.time -= 99.0;  // the new clock starts near 1 s
    }
    feed(after);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].time, 105.0, 0.1);
    EXPECT_GE(found[0].peakG, 2.0);
    EXPECT_NEAR(found[1].time, 11.0, 0.1);
    EXPECT_GE(found[1].peakG, 4.0 * 0.9);
    EXPECT_EQ(detector.ignoredSamples(), 0u);
}

TEST(ImpactDetectorTest, SensitivitiesAreOrderedAndNamed) {
    EXPECT_FALSE(impactThresholdG(ImpactSensitivity::off));
    EXPECT_GT(*impactThresholdG(ImpactSensitivity::low),
              *impactThresholdG(ImpactSensitivity::medium));
    EXPECT_GT(*impactThresholdG(ImpactSensitivity::medium),
              *impactThresholdG(ImpactSensitivity::high));
    for (const auto sensitivity : {ImpactSensitivity::off, ImpactSensitivity::low,
                                   ImpactSensitivity::medium, ImpactSensitivity::high}) {
        EXPECT_EQ(impactSensitivityNamed(nameOf(sensitivity)), sensitivity);
    }
    EXPECT_FALSE(impactSensitivityNamed("loud"));
}

}  // namespace
}  // namespace trovix
