// Parking mode on the real recorder: a replayed stop turns the recording into a time-lapse of a
// frame a second, played at the normal rate and without sound, and the car driving off (or a
// blow to it) brings the full rate back at once, with no second of the road missing between.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "MovieInspector.h"
#include "NmeaLines.h"
#include "Platform/Clock/WallClock.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::occurrences;
using testing::RecorderProcess;
using testing::TemporaryDirectory;

// One second of road is 30 steps of the camera's frame counter. It is a double so that dividing a
// frame count by it keeps the fraction: 8 frames last 0.27 s.
constexpr double kFrameRate = 30;

// A receiver's line for second `second` of the drive, at `kmh`.
std::string rmc(int second, double kmh) {
    return testing::rmcSentence(10 * 3600 + second, kmh) + "\n";
}

bool waitForCount(const RecorderProcess& recorder, const std::string& text, std::size_t times,
                  double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (occurrences(recorder.output(), text) < times) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// When the impact marked in a segment's track happened (seconds since 2001), if one is.
std::optional<double> impactTime(const std::filesystem::path& track) {
    std::ifstream in(track);
    const std::string gpx{std::istreambuf_iterator<char>(in), {}};
    std::smatch match;
    if (!std::regex_search(gpx, match,
                           std::regex(R"(<wpt[^>]*><time>([0-9-]+T[0-9:]+)(\.[0-9]+)?Z</time>)"
                                      R"(<name>Impact)"))) {
        return std::nullopt;
    }
    std::tm parts{};
    std::istringstream(match[1].str()) >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
    const double fraction = match[2].matched ? std::stod("0" + match[2].str()) : 0;
    return static_cast<double>(timegm(&parts)) + fraction - kReferenceDateUnixSeconds;
}

// One finished segment as read back from disk. The counters are the camera's frame numbers in
// playing order, so their differences measure road time whatever the playing rate.
struct Recorded {
    std::filesystem::path file;
    testing::MovieInfo info;
    std::vector<std::uint32_t> counters;
};

// Keeps the order of `files`, on which the callers' checks by index depend.
std::vector<Recorded> inspect(const std::vector<std::filesystem::path>& files) {
    std::vector<Recorded> recorded;
    for (const auto& file : files) {
        recorded.push_back({file, testing::inspectMovie(file), testing::frameCounters(file)});
    }
    return recorded;
}

// The temporary segments of a home, oldest first, read back.
std::vector<Recorded> inspectTemporary(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> files;
    for (const auto& segment : testing::temporarySegments(home)) {
        files.push_back(segment.file);
    }
    return inspect(files);
}

// The time-lapse holds a frame a second of the camera (its counters 30 apart at 30 fps), plays
// them at the normal rate, and has no sound.
void expectTimeLapse(const Recorded& segment, std::size_t fewestFrames) {
    SCOPED_TRACE(segment.file.filename().string());
    EXPECT_TRUE(segment.info.playable);
    EXPECT_TRUE(segment.info.audios.empty()) << "no sound";
    // A failed ASSERT leaves only this helper and the test goes on, so callers check for empty
    // counters themselves before using front() or back().
    ASSERT_GE(segment.counters.size(), fewestFrames);
    for (std::size_t i = 1; i < segment.counters.size(); ++i) {
        // Signed, so that a counter running backwards gives a negative step instead of a huge
        // unsigned one.
        const auto step =
            static_cast<long>(segment.counters[i]) - static_cast<long>(segment.counters[i - 1]);
        EXPECT_NEAR(step, kFrameRate, 1) << "frames " << i - 1 << " and " << i;
    }
    // Ten frames span about ten seconds of road but must play in 10 / 30 = 0.33 s.
    EXPECT_NEAR(segment.info.duration, segment.counters.size() / kFrameRate, 0.1)
        << "played at " << kFrameRate << " frames a second";
}

// Full rate with sound: every camera frame, one after another.
void expectFullRate(const Recorded& segment) {
    SCOPED_TRACE(segment.file.filename().string());
    EXPECT_TRUE(segment.info.playable);
    EXPECT_FALSE(segment.info.audios.empty());
    ASSERT_FALSE(segment.counters.empty());
    std::size_t skipped = 0;
    for (std::size_t i = 1; i < segment.counters.size(); ++i) {
        // Counters 5, 6, 8 add 0 and 1. The arithmetic is unsigned, so a repeated counter wraps to
        // 4294967295 and breaks the limit below as well.
        skipped += segment.counters[i] - segment.counters[i - 1] - 1;
    }
    EXPECT_LE(skipped, 2u);
}

class RecorderParkingTest : public ::testing::Test {
protected:
    void SetUp() override { testing::storeSettings(home_.path(), 20); }

    std::string log() const { return testing::logOf(home_.path()); }

    TemporaryDirectory home_;
};

// With parking on standing still asked for (it is off until the driver turns it on).
TEST_F(RecorderParkingTest, AStopIsRecordedInTimeLapseAndDrivingOffBringsTheFullRateAtOnce) {
    // In at 36 km/h, 14 s standing, then away: 4, 8, 12 km/h — the first fix passes 3.
    const auto drive = home_.path() / "stop.nmea";
    {
        std::ofstream out(drive);
        int second = 0;
        for (int i = 0; i < 3; ++i) {
            out << rmc(second++, 36);
        }
        for (int i = 0; i < 14; ++i) {
            out << rmc(second++, i % 4 == 1 ? 1.5 : 0);
        }
        for (int kmh = 4; kmh <= 40; kmh += 4) {
            out << rmc(second++, kmh);
        }
        for (int i = 0; i < 60; ++i) {
            out << rmc(second++, 40);
        }
    }
    RecorderProcess recorder(
        TROVIX_RECORD, home_.path(),
        {"--camera", "test", "--audio", "test", "--gps", "replay:" + drive.string(), "--renderer",
         "software", "--segment-seconds", "10", "--parking-still", "on", "--parking-after", "4",
         "--accel", "none", "--ignition", "none"});
    ASSERT_TRUE(recorder.waitForOutput("status: Parking mode", 30)) << recorder.output();
    ASSERT_TRUE(waitForCount(recorder, "status: Recording", 2, 30)) << recorder.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const std::string text = log();
    EXPECT_EQ(
        occurrences(text, "Parking mode (the car has stood still for 4 s): one frame a second"), 1u)
        << text;
    EXPECT_EQ(occurrences(text, "Parking mode ends (the car moves at 4 km/h)"), 1u)
        << "on the first fix past 3 km/h\n"
        << text;

    const auto recorded = inspectTemporary(home_.path());
    ASSERT_EQ(recorded.size(), 3u) << "before, while and after parking";
    expectFullRate(recorded[0]);
    expectTimeLapse(recorded[1], 8);
    {
        // Its track says so, for the lists: its name's duration is the road's, not the video's.
        std::ifstream track(std::filesystem::path(recorded[1].file).replace_extension(".gpx"));
        const std::string gpx{std::istreambuf_iterator<char>(track), {}};
        EXPECT_NE(gpx.find("<keywords>time-lapse</keywords>"), std::string::npos) << gpx;
    }
    expectFullRate(recorded[2]);
    // No second of the road is missing at either change, and the full rate after the
    // time-lapse begins with its last second, the time-lapse's last frame included.
    for (std::size_t i = 1; i < recorded.size(); ++i) {
        if (recorded[i - 1].counters.empty() || recorded[i].counters.empty()) {
            continue;
        }
        const auto gap = static_cast<long>(recorded[i].counters.front()) -
                         static_cast<long>(recorded[i - 1].counters.back());
        if (i == 2) {
            EXPECT_LE(gap, 0) << "the full rate from before the time-lapse's last frame";
        } else {
            EXPECT_GT(gap, 0);
        }
        EXPECT_LE(gap, kFrameRate + 1) << "between segments " << i - 1 << " and " << i;
    }
}

TEST_F(RecorderParkingTest, TheDriversSignalParksAndAnImpactKeepsTheTimeLapseAndTheFullRateAfter) {
    // A blow from behind 9 s into the replay.
    const auto accelerometer = home_.path() / "knock.csv";
    {
        std::ofstream out(accelerometer);
        out << "time,x,y,z\n";
        for (int i = 0; i < 1200; ++i) {
            const double t = i / 100.0;
            const double blow =
                t >= 9 && t < 9.1 ? 4 * 9.80665 * std::sin(M_PI * (t - 9) / 0.1) : 0;
            out << t << ',' << blow << ",0,9.80665\n";
        }
    }
    // Parked: fixes at a standstill, so that the impact is marked where the car stood.
    const auto standing = home_.path() / "standing.nmea";
    {
        std::ofstream out(standing);
        for (int second = 0; second < 60; ++second) {
            out << rmc(second, 0);
        }
    }
    // No seconds kept around the blow beyond its own two segments: the switch is looked at.
    RecorderProcess recorder(
        TROVIX_RECORD, home_.path(),
        {"--camera", "test", "--audio", "test", "--gps", "replay:" + standing.string(),
         "--renderer", "software", "--segment-seconds", "10", "--kept-seconds", "0", "--accel",
         "replay:" + accelerometer.string(), "--impact", "medium"});
    ASSERT_TRUE(recorder.waitForFramesWritten(1, 20)) << recorder.output();
    recorder.signal(SIGUSR2);
    ASSERT_TRUE(recorder.waitForOutput("status: Parking mode", 10)) << recorder.output();
    ASSERT_TRUE(recorder.waitForOutput("status: Impact: kept in saved segments", 20))
        << recorder.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Parking mode (turned on by the driver)"), 1u) << text;
    EXPECT_EQ(occurrences(text, "Parking mode ends (an impact)"), 1u) << text;

    std::vector<std::filesystem::path> saved;
    for (const auto& segment : testing::savedSegments(home_.path())) {
        saved.push_back(segment.file);
    }
    const auto kept = inspect(saved);
    ASSERT_EQ(kept.size(), 2u) << "the time-lapse before the blow and the full rate after";
    expectTimeLapse(kept[0], 4);
    expectFullRate(kept[1]);
    ASSERT_FALSE(kept[0].counters.empty());
    ASSERT_FALSE(kept[1].counters.empty());
    // The full-rate segment begins with the time-lapse's last second at the full rate: from the
    // time-lapse's last frame on, every frame of the camera is kept.
    EXPECT_LE(kept[1].counters.front(), kept[0].counters.back());
    // The blow itself at the full rate, with the half second before it.
    auto blow = impactTime(std::filesystem::path(saved[0]).replace_extension(".gpx"));
    if (!blow) {
        blow = impactTime(std::filesystem::path(saved[1]).replace_extension(".gpx"));
    }
    ASSERT_TRUE(blow) << "the impact is marked in a kept segment's track";
    const auto fullRate = testing::savedSegments(home_.path())[1];
    EXPECT_LE(fullRate.start, *blow - 0.5) << "its first picture came half a second before";
    EXPECT_GE(fullRate.start + kept[1].info.duration, *blow + 0.5);
}

// An ignition that is not there, or not one, is said; recording goes on without it.
TEST_F(RecorderParkingTest, AMissingOrOddIgnitionIsSaidAndRecordingGoesOn) {
    const auto battery = home_.path() / "sys" / "power_supply" / "BAT0";
    std::filesystem::create_directories(battery);
    std::ofstream(battery / "type") << "Battery\n";
    std::ofstream(battery / "online") << "1\n";
    const struct {
        std::string supply;
        const char* says;
    } cases[] = {
        {(home_.path() / "sys" / "power_supply" / "ADP1").string(), "no power supply"},
        {battery.string(), "is a battery"},
    };
    for (const auto& c : cases) {
        RecorderProcess recorder(
            TROVIX_RECORD, home_.path(),
            {"--camera", "test", "--audio", "none", "--gps", "none", "--renderer", "software",
             "--accel", "none", "--ignition", "power:" + c.supply});
        ASSERT_TRUE(recorder.waitForOutput("ignition unavailable", 20)) << recorder.output();
        EXPECT_NE(recorder.output().find(c.says), std::string::npos) << recorder.output();
        ASSERT_TRUE(recorder.waitForFramesWritten(15, 20)) << recorder.output();
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
}

// Parking when standing still, on the real recorder: the car stands (fixes at 0 km/h, a quiet
// accelerometer), parks, and the first motion the accelerometer feels (a car rolling on at
// 2 km/h, slower than the fixes can tell) brings the full rate back.
TEST_F(RecorderParkingTest, StandingStillParksAndTheFirstMotionFeltEndsIt) {
    const auto drive = home_.path() / "standing.nmea";
    {
        std::ofstream out(drive);
        for (int second = 0; second < 60; ++second) {
            out << rmc(second, second < 14 ? 0 : 2);
        }
    }
    const auto accelerometer = home_.path() / "rolling.csv";
    {
        std::ofstream out(accelerometer);
        out << "time,x,y,z\n";
        for (int i = 0; i < 6000; ++i) {
            const double t = i / 100.0;
            // Quiet for 14 s, then a slow car's ride: ±0.05 g along its length.
            const double ride = t >= 14 ? 0.05 * 9.80665 * std::sin(t * 37) : 0;
            out << t << ',' << ride << ",0,9.80665\n";
        }
    }
    RecorderProcess recorder(
        TROVIX_RECORD, home_.path(),
        {"--camera", "test", "--audio", "test", "--gps", "replay:" + drive.string(), "--renderer",
         "software", "--segment-seconds", "30", "--parking-still", "on", "--parking-after", "4",
         "--accel", "replay:" + accelerometer.string(), "--ignition", "none"});
    ASSERT_TRUE(recorder.waitForOutput("status: Parking mode", 30)) << recorder.output();
    ASSERT_TRUE(waitForCount(recorder, "status: Recording", 2, 30)) << recorder.output();
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Parking mode (the car has stood still for 4 s)"), 1u) << text;
    EXPECT_EQ(occurrences(text, "Parking mode ends (the accelerometer feels the car move)"), 1u)
        << "the fixes at 2 km/h say nothing\n"
        << text;
}

// The ignition's power supply, on a tree laid out as the kernel lays out
// /sys/class/power_supply: offline parks, online brings the full rate back.
TEST_F(RecorderParkingTest, TheIgnitionGoingOffParksAndComingOnDrives) {
    const auto acad = home_.path() / "sys" / "power_supply" / "ACAD";
    std::filesystem::create_directories(acad);
    std::ofstream(acad / "type") << "Mains\n";
    const auto setOnline = [&acad](const char* state) {
        std::ofstream(acad / "online.new") << state << "\n";
        std::filesystem::rename(acad / "online.new", acad / "online");
    };
    setOnline("1");
    RecorderProcess recorder(
        TROVIX_RECORD, home_.path(),
        {"--camera", "test", "--audio", "test", "--gps", "none", "--renderer", "software",
         "--segment-seconds", "10", "--accel", "none", "--ignition", "power:" + acad.string()});
    ASSERT_TRUE(recorder.waitForOutput("ignition: power supply ACAD", 20)) << recorder.output();
    ASSERT_TRUE(recorder.waitForFramesWritten(30, 20)) << recorder.output();
    setOnline("0");
    ASSERT_TRUE(recorder.waitForOutput("status: Parking mode", 10)) << recorder.output();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    setOnline("1");
    ASSERT_TRUE(waitForCount(recorder, "status: Recording", 2, 10)) << recorder.output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Parking mode (the ignition is off): one frame a second"), 1u)
        << text;
    EXPECT_EQ(occurrences(text, "Parking mode ends (the ignition is on)"), 1u) << text;
    const auto recorded = inspectTemporary(home_.path());
    ASSERT_EQ(recorded.size(), 3u) << "before, while and after parking";
    expectFullRate(recorded[0]);
    expectTimeLapse(recorded[1], 2);
    expectFullRate(recorded[2]);
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

// Power cut seconds into parking mode: the full-rate segment that ended when parking began was
// completed at once and plays its named length, and the time-lapse keeps every frame but the
// last one or two (its index is rewritten once a second of the road, each frame comes out of
// the encoder as it goes in), before the restart repairs it and after.
TEST(RecorderParkingPowerCutTest, TheFullRateBeforeAndTheTimeLapseUpToItsLastFramesSurvive) {
    for (const int seconds : {2, 8}) {
        SCOPED_TRACE(std::to_string(seconds) + " s into parking");
        TemporaryDirectory home;
        testing::storeSettings(home.path(), 20);
        const std::vector<std::string> arguments{
            "--camera",   "test",     "--audio",           "test", "--gps",   "none",
            "--renderer", "software", "--segment-seconds", "2",    "--accel", "none"};
        {
            RecorderProcess recorder(TROVIX_RECORD, home.path(), arguments);
            ASSERT_TRUE(recorder.waitForFramesWritten(75, 20)) << recorder.output();
            recorder.signal(SIGUSR2);
            ASSERT_TRUE(recorder.waitForOutput("status: Parking mode", 10)) << recorder.output();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            recorder.signalAndWait(SIGKILL);
        }
        const auto timeLapseFrames = [&] {
            const auto segments = testing::temporarySegments(home.path());
            EXPECT_GE(segments.size(), 3u);
            if (segments.empty()) {
                return std::size_t(0);
            }
            for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
                const auto movie = testing::inspectMovie(segments[i].file);
                EXPECT_TRUE(movie.playable) << segments[i].file;
                EXPECT_NEAR(movie.duration, segments[i].duration, 0.1) << segments[i].file;
            }
            const auto recorded = inspect({segments.back().file});
            expectTimeLapse(recorded[0], 1);
            return recorded[0].counters.size();
        };
        const std::size_t cutOff = timeLapseFrames();
        EXPECT_GE(cutOff + 2, std::size_t(seconds)) << "frames kept of " << seconds << " s";

        RecorderProcess again(TROVIX_RECORD, home.path(), arguments);
        ASSERT_TRUE(again.waitForFramesWritten(1, 20)) << again.output();
        ASSERT_EQ(again.signalAndWait(SIGINT), 0) << again.output();
        std::printf("%d s into parking: %zu time-lapse frames after the cut\n", seconds, cutOff);
        std::fflush(stdout);
        // The restart's own segment is the newest now; the repaired time-lapse is before it.
        const auto segments = testing::temporarySegments(home.path());
        ASSERT_GE(segments.size(), 2u);
        bool found = false;
        // Not the newest: stopped at once, the restart's own may hold as many frames, and no
        // sound yet.
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const auto& segment = segments[i];
            const auto counters = testing::frameCounters(segment.file);
            if (counters.size() == cutOff && testing::inspectMovie(segment.file).audios.empty()) {
                found = true;
                // Named for the road it shows (a frame a second), as a finished one is.
                EXPECT_NEAR(segment.duration, static_cast<double>(cutOff), 1.5) << segment.file;
                std::ifstream track(std::filesystem::path(segment.file).replace_extension(".gpx"));
                const std::string gpx{std::istreambuf_iterator<char>(track), {}};
                EXPECT_NE(gpx.find("time-lapse"), std::string::npos) << segment.file;
            }
        }
        EXPECT_TRUE(found) << "the time-lapse was kept whole by the repair";
    }
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

// A storm of signals (a bouncing handbrake switch: 100 toggles 20 ms apart) makes no segment
// while it lasts, so the loop still holds what was recorded before it.
TEST(RecorderParkingStormTest, AStormOfSignalsLeavesTheLoopAsItWas) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 20);
    RecorderProcess recorder(TROVIX_RECORD, home.path(),
                             {"--camera", "test", "--audio", "none", "--gps", "none", "--renderer",
                              "software", "--segment-seconds", "2", "--accel", "none"});
    ASSERT_TRUE(recorder.waitForFramesWritten(10 * 30, 30)) << recorder.output();
    auto before = testing::temporarySegments(home.path());
    ASSERT_GE(before.size(), 4u) << recorder.output();
    before.pop_back();  // the open segment, which is renamed as it ends
    for (int toggle = 0; toggle < 100; ++toggle) {
        recorder.signal(SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const auto after = testing::temporarySegments(home.path());
    for (const auto& segment : before) {
        EXPECT_TRUE(std::filesystem::exists(segment.file))
            << segment.file << " was pushed out of the loop";
    }
    // The storm and the 4 s after it are 6 s of the road: 3 segments of 2 s, the one open at
    // its start, and the one open before.
    EXPECT_LE(after.size(), before.size() + 5) << recorder.output();
    const std::string log = testing::logOf(home.path());
    EXPECT_EQ(log.find("Parking mode ("), std::string::npos) << "an even number of toggles";
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

// When a line of the recorder's log was written ("2027-01-02 18:00:47.123 …"), in seconds of
// the wall clock; nothing when no line holds `text`. `after`: the first such line after it.
std::optional<double> loggedAt(const std::string& log, const std::string& text, double after = 0) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) == std::string::npos || line.size() < 23) {
            continue;
        }
        std::tm parts{};
        std::istringstream(line.substr(0, 19)) >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
        parts.tm_isdst = -1;
        const double when =
            static_cast<double>(std::mktime(&parts)) + std::stod("0" + line.substr(19, 4));
        if (when > after) {
            return when;
        }
    }
    return std::nullopt;
}

// The time of the first log line holding `text`, waited for up to `seconds`.
std::optional<double> loggedSoon(const std::filesystem::path& home, const std::string& text,
                                 double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (const auto when = loggedAt(testing::logOf(home), text)) {
            return when;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Leaving parking at any moment after a time-lapse boundary, by the driver's signal or by an
// impact: every segment after the switch starts with a key frame and decodes whole, and no
// frame of the camera is missing at the switch. 1-s segments at 15 fps make a time-lapse
// boundary every 15 s of the road.
TEST(RecorderParkingSwitchTest, LeavingATimeLapseJustAfterItsBoundaryKeepsEverySegmentWhole) {
    constexpr double kTimeLapseRoad = 15;
    constexpr double kDebounce = 2;  // a signal holds this long before parking follows it
    constexpr double kParkAfterStart = 1;
    struct Row {
        const char* how;
        double afterBoundary;  // when the switch is aimed at, after the time-lapse's boundary
        bool impact;
    };
    const Row rows[] = {{"signal", 0.0, false}, {"signal", 0.02, false}, {"signal", 0.1, false},
                        {"signal", 0.3, false}, {"signal", 5.0, false},  {"impact", 0.0, true},
                        {"impact", 0.02, true}, {"impact", 0.1, true},   {"impact", 0.3, true},
                        {"impact", 5.0, true}};
    struct Run {
        std::string output;
        std::string log;
        std::vector<testing::Segment> segments;  // temporary and saved, oldest first
        int exitCode = -1;
        std::string failure;
    };
    std::vector<TemporaryDirectory> homes(std::size(rows));
    std::vector<Run> runs(std::size(rows));
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        threads.emplace_back([&, r] {
            const Row& row = rows[r];
            Run& run = runs[r];
            const auto& home = homes[r].path();
            testing::storeSettings(home, 20, VideoResolution::_480p, 15);
            // The replay starts with the recorder; the time-lapse begins about
            // kParkAfterStart + kDebounce into it and its first boundary kTimeLapseRoad after.
            // An impact is told about 0.2 s after the blow.
            const auto accelerometer = home / "accel.csv";
            {
                std::ofstream out(accelerometer);
                out << "time,x,y,z\n";
                const double blow =
                    kParkAfterStart + kDebounce + kTimeLapseRoad + row.afterBoundary - 0.2;
                for (int i = 0; i < 4000; ++i) {
                    const double t = i / 100.0;
                    const double g = row.impact && t >= blow && t < blow + 0.1
                                         ? 4 * 9.80665 * std::sin(M_PI * (t - blow) / 0.1)
                                         : 0;
                    out << t << ',' << g << ",0,9.80665\n";
                }
            }
            RecorderProcess recorder(
                TROVIX_RECORD, home,
                {"--camera", "test", "--audio", "test", "--gps", "none", "--renderer", "software",
                 "--segment-seconds", "1", "--accel", "replay:" + accelerometer.string(),
                 "--impact", "medium", "--ignition", "none"});
            if (!recorder.waitForFramesWritten(1, 30)) {
                run.failure = "no frames";
                return;
            }
            const auto origin = loggedAt(testing::logOf(home), "Accelerometer replay:");
            if (!origin) {
                run.failure = "no replay line";
                return;
            }
            const auto sleepUntil = [](double wall) {
                const double wait = wall - wallNow();
                if (wait > 0) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                }
            };
            sleepUntil(*origin + kParkAfterStart);
            recorder.signal(SIGUSR2);
            const auto parked = loggedSoon(home, "Parking mode (turned on by the driver)", 15);
            if (!parked) {
                run.failure = "never parked";
                return;
            }
            if (!row.impact) {
                sleepUntil(*parked + kTimeLapseRoad + row.afterBoundary);  // leaving is at once
                recorder.signal(SIGUSR2);
            }
            if (!loggedSoon(home, "Parking mode ends", kTimeLapseRoad + row.afterBoundary + 10)) {
                run.failure = "never left parking";
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
            run.exitCode = recorder.signalAndWait(SIGINT);
            run.output = recorder.output();
            run.log = testing::logOf(home);
            run.segments = testing::temporarySegments(home);
            const auto saved = testing::savedSegments(home);
            run.segments.insert(run.segments.end(), saved.begin(), saved.end());
            std::sort(run.segments.begin(), run.segments.end(),
                      [](const auto& a, const auto& b) { return a.start < b.start; });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        const Run& run = runs[r];
        SCOPED_TRACE(std::string(row.how) + " aimed " + std::to_string(row.afterBoundary) +
                     " s after the boundary");
        ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto parked = loggedAt(run.log, "Parking mode (turned on by the driver)");
        const auto left = loggedAt(run.log, "Parking mode ends");
        ASSERT_TRUE(parked && left) << run.log;
        std::printf("%s: left parking %+.3f s after the time-lapse boundary\n", row.how,
                    *left - (*parked + kTimeLapseRoad));
        std::fflush(stdout);

        // The full-rate segments from the last time-lapse frame on: each whole, from a key
        // frame, and between them every frame of the camera from that frame to the end.
        struct Read {
            std::filesystem::path file;
            std::vector<std::uint32_t> counters;
            bool timeLapse;
        };
        std::vector<Read> read;
        std::uint32_t lastTimeLapseFrame = 0;
        bool timeLapseSeen = false;
        for (const auto& segment : run.segments) {
            Read one{segment.file, testing::frameCounters(segment.file),
                     testing::inspectMovie(segment.file).audios.empty()};
            if (one.timeLapse && !one.counters.empty()) {
                lastTimeLapseFrame = std::max(lastTimeLapseFrame, one.counters.back());
                timeLapseSeen = true;
            }
            read.push_back(std::move(one));
        }
        ASSERT_TRUE(timeLapseSeen) << "a time-lapse was recorded";
        std::set<std::uint32_t> afterSwitch;
        std::uint32_t lastFrame = 0;
        for (const Read& segment : read) {
            if (segment.timeLapse || segment.counters.empty() ||
                segment.counters.back() < lastTimeLapseFrame) {
                continue;
            }
            SCOPED_TRACE(segment.file.filename().string());
            const auto keys = testing::keyFrames(segment.file);
            ASSERT_FALSE(keys.empty());
            EXPECT_TRUE(keys.front()) << "starts with a key frame";
            EXPECT_EQ(testing::decodeLumaFrames(segment.file).size(), keys.size())
                << "decodes whole";
            EXPECT_EQ(segment.counters.size(), keys.size()) << "every picture the camera's";
            afterSwitch.insert(segment.counters.begin(), segment.counters.end());
            lastFrame = std::max(lastFrame, segment.counters.back());
        }
        ASSERT_FALSE(afterSwitch.empty());
        EXPECT_LE(*afterSwitch.begin(), lastTimeLapseFrame) << "nothing missing at the switch";
        std::size_t missing = 0;
        for (std::uint32_t frame = lastTimeLapseFrame; frame <= lastFrame; ++frame) {
            missing += afterSwitch.count(frame) == 0 ? 1 : 0;
        }
        EXPECT_LE(missing, 2u) << "of the frames " << lastTimeLapseFrame << " to " << lastFrame;
    }
}

}  // namespace
}  // namespace trovix
