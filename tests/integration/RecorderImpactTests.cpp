// Impacts felt by a replayed accelerometer on the real recorder: a collision keeps exactly the
// segment it happened in and the one before, as a protect does; the road's shaking and a
// pothole keep nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::TemporaryDirectory;

constexpr double kG = 9.80665;

// `seconds` of a level mount at 100 samples a second, with `jolt(t)` (m/s², forward and up).
void writeDrive(const std::filesystem::path& file, double seconds,
                const std::function<std::array<double, 2>(double)>& jolt) {
    std::ofstream out(file);
    out << "time,x,y,z\n";
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
        const double t = i / 100.0;
        const auto [forward, up] = jolt(t);
        out << t << ',' << forward << ",0," << kG + up << '\n';
    }
}

double pulse(double t, double start, double seconds, double g) {
    return t >= start && t < start + seconds ? g * kG * std::sin(M_PI * (t - start) / seconds) : 0;
}

std::vector<testing::Segment> savedSegments(const std::filesystem::path& home) {
    std::vector<testing::Segment> saved;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(home / "Documents" / ".dc", ignored)) {
        if (entry.path().extension() == ".mov") {
            saved.push_back({entry.path()});
        }
    }
    return saved;
}

std::size_t count(const std::string& text, const std::regex& pattern) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

class RecorderImpactTest : public ::testing::Test {
protected:
    void SetUp() override { testing::storeSettings(home_.path(), 20); }

    // Records with the drive replayed until it ends (and a little more), then stops.
    std::string record(const std::function<std::array<double, 2>(double)>& jolt) {
        const auto drive = home_.path() / "drive.csv";
        writeDrive(drive, 9, jolt);
        RecorderProcess recorder(
            TROVIX_RECORD, home_.path(),
            {"--camera", "test", "--audio", "test", "--gps", std::string("replay:") + TROVIX_DRIVE,
             "--renderer", "software", "--segment-seconds", "2", "--accel",
             "replay:" + drive.string(), "--impact", "medium"});
        EXPECT_TRUE(recorder.waitForFramesWritten(1, 20)) << recorder.output();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        return recorder.output();
    }
    std::string log() const {
        std::ifstream in(home_.path() / "Documents" / "Trovix.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TemporaryDirectory home_;
};

TEST_F(RecorderImpactTest, ACollisionKeepsItsSegmentAndTheOneBefore) {
    const std::string output = record([](double t) {
        // Hit from behind at 5 s, and a second blow a second later: one crash.
        return std::array<double, 2>{pulse(t, 5, 0.1, 4.0) + pulse(t, 6, 0.1, 3.0), 0};
    });
    EXPECT_NE(output.find("Impact: kept in saved segments"), std::string::npos) << output;
    const std::string text = log();
    EXPECT_EQ(count(text, std::regex(R"(Impact of [34]\.[0-9] g: the moment is kept)")), 1u)
        << text;

    auto saved = savedSegments(home_.path());
    ASSERT_EQ(saved.size(), 2u) << output;
    std::size_t marked = 0;
    for (auto& segment : saved) {
        EXPECT_TRUE(testing::inspectMovie(segment.file).playable) << segment.file;
        // The impact is a waypoint in the track of the segment it happened in.
        std::ifstream track(std::filesystem::path(segment.file).replace_extension(".gpx"));
        const std::string gpx{std::istreambuf_iterator<char>(track), {}};
        marked += count(gpx, std::regex(R"(<wpt lat="[-0-9.]+" lon="[-0-9.]+"><time>[^<]+</time>)"
                                        R"(<name>Impact [34]\.[0-9] g</name><type>impact</type>)"));
    }
    EXPECT_EQ(marked, 1u);
    // The two are neighbours: nothing recorded between them is missing from the temporary
    // ones, which hold every other segment.
    EXPECT_GE(testing::temporarySegments(home_.path()).size(), 2u);
}

TEST_F(RecorderImpactTest, TheRoadAndAPotholeKeepNothing) {
    const std::string output = record([](double t) {
        const double shake = 0.6 * kG * std::sin(2 * M_PI * 13 * t);
        return std::array<double, 2>{0.3 * kG * std::sin(2 * M_PI * 0.2 * t),
                                     shake + pulse(t, 5, 0.05, 1.3)};
    });
    EXPECT_EQ(output.find("Impact"), std::string::npos) << output;
    EXPECT_EQ(log().find("Impact of"), std::string::npos);
    EXPECT_TRUE(savedSegments(home_.path()).empty());
    EXPECT_GE(testing::temporarySegments(home_.path()).size(), 4u);
}

}  // namespace
}  // namespace trovix
