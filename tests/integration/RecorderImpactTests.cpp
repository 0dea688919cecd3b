// Impacts felt by a replayed accelerometer on the real recorder: a collision keeps exactly the
// segment it happened in and the one before, as a protect does with no seconds kept around it
// (--kept-seconds 0; IncidentSpanTests keep its minute); the road's shaking and a
// pothole keep nothing; a replayed file that is no drive, or holds a sample no sensor gives,
// neither holds up recording nor ends the looking for impacts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "Services/Incidents/IncidentStore.h"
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
             "--renderer", "software", "--segment-seconds", "2", "--kept-seconds", "0", "--accel",
             "replay:" + drive.string(), "--impact", "medium"});
        EXPECT_TRUE(recorder.waitForFramesWritten(1, 20)) << recorder.output();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        return recorder.output();
    }
    std::string log() const { return logOf(home_.path()); }
    static std::string logOf(const std::filesystem::path& home) {
        std::ifstream in(home / "Documents" / "Trovix.log");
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

    auto saved = testing::savedSegments(home_.path());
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
    // One incident of the crash: its peak, where the car was, the two segments it kept.
    const auto incidents =
        IncidentStore(home_.path() / "Documents" / ".dc" / IncidentStore::kFolderName, nullptr)
            .incidents();
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].kind, Incident::Kind::impact);
    ASSERT_TRUE(incidents[0].peakG);
    EXPECT_GE(*incidents[0].peakG, 3.0);
    EXPECT_LT(*incidents[0].peakG, 5.0);
    EXPECT_TRUE(incidents[0].place) << "the replayed drive gives fixes";
    EXPECT_EQ(incidents[0].keptSegments(), 2u);
    for (const auto& segment : incidents[0].segments) {
        EXPECT_TRUE(std::filesystem::exists(home_.path() / "Documents" / ".dc" / segment.file))
            << segment.file;
    }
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
    EXPECT_TRUE(testing::savedSegments(home_.path()).empty());
    EXPECT_GE(testing::temporarySegments(home_.path()).size(), 4u);
}

// Replayed files that are no drive are refused at once, as the GPS replay refuses them, and
// what a drive holds is read as it is played: recording starts at once (a second is what the
// recorder promises; five leave room for a loaded machine) and SIGINT stops it. Read whole
// before recording, a FIFO nobody wrote to never let it start, /dev/zero filled the memory and
// a large file held it up for seconds. A sample of 1e300 is ignored and counted, and the
// collision ten seconds after it is still felt.
TEST_F(RecorderImpactTest, HostileFilesNeitherHoldUpRecordingNorEndImpacts) {
    constexpr double kPromptly = 5;  // s
    struct Case {
        const char* what;
        std::function<std::filesystem::path(const std::filesystem::path& home)> prepare;
        bool grows;      // appended to while the recorder starts
        bool refused;    // else played
        bool collision;  // the drive holds a 4 g collision after a sample of 1e300
    };
    const std::vector<Case> cases{
        {"a FIFO nobody writes to",
         [](const std::filesystem::path& home) {
             const auto fifo = home / "accel.fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         false, true, false},
        {"/dev/zero",
         [](const std::filesystem::path&) { return std::filesystem::path("/dev/zero"); }, false,
         true, false},
        {"a 200 MB file",
         [](const std::filesystem::path& home) {
             const auto file = home / "huge.csv";
             writeDrive(file, 1, [](double) { return std::array<double, 2>{0, 0}; });
             EXPECT_EQ(::truncate(file.c_str(), 200 * 1000 * 1000), 0) << "sparse: no disk used";
             return file;
         },
         false, true, false},
        {"a file growing while it is read",
         [](const std::filesystem::path& home) {
             const auto file = home / "growing.csv";
             writeDrive(file, 5, [](double) { return std::array<double, 2>{0, 0}; });
             return file;
         },
         true, false, false},
        {"a sample of 1e300, then a collision of 4 g ten seconds later",
         [](const std::filesystem::path& home) {
             const auto file = home / "drive.csv";
             writeDrive(file, 14, [](double t) {
                 return std::array<double, 2>{
                     std::fabs(t - 1.0) < 0.005 ? 1e300 : pulse(t, 11, 0.1, 4.0), 0};
             });
             return file;
         },
         false, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        TemporaryDirectory home;
        testing::storeSettings(home.path(), 20);
        const auto file = item.prepare(home.path());
        // A logger that keeps writing: 24 kB every 2 ms, up to 32 MiB (some 3 s).
        std::atomic<bool> stop = false;
        std::thread writer;
        if (item.grows) {
            writer = std::thread([&] {
                std::ofstream out(file, std::ios::app);
                std::string block;
                for (int i = 0; i < 1000; ++i) {
                    block += "5.00,0.01,0.02,9.80665\n";
                }
                for (std::size_t written = 0; !stop && written < (32u << 20);
                     written += block.size()) {
                    out << block << std::flush;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        }
        const auto started = std::chrono::steady_clock::now();
        RecorderProcess recorder(TROVIX_RECORD, home.path(),
                                 {"--camera", "test", "--audio", "test", "--renderer", "software",
                                  "--segment-seconds", "2", "--kept-seconds", "0", "--accel",
                                  "replay:" + file.string(), "--impact", "medium"});
        const bool recording = recorder.waitForOutput("status: Recording\n", 30);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: recording after %.2f s\n", item.what, took);
        std::fflush(stdout);  // before the next case's recorder is forked with the buffer
        EXPECT_TRUE(recording) << recorder.output();
        EXPECT_LT(took, kPromptly) << recorder.output();
        if (item.collision) {
            EXPECT_TRUE(recorder.waitForOutput("Impact: kept in saved segments", 30))
                << recorder.output();
        }
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        stop = true;
        if (writer.joinable()) {
            writer.join();
        }
        const std::string text = logOf(home.path());
        const std::string said =
            "Accelerometer replay:" + file.string() +
            (item.refused ? ": " + file.string() + " is not a regular file of at most 64 MiB"
                          : std::string(", impact sensitivity medium"));
        EXPECT_NE(text.find(said), std::string::npos) << text;
        if (item.collision) {
            EXPECT_EQ(text.find("inf g"), std::string::npos) << text;
            EXPECT_EQ(count(text, std::regex(R"(Impact of [34]\.[0-9] g: the moment is kept)")), 1u)
                << text;
            EXPECT_EQ(count(text, std::regex("a sample no accelerometer can give is ignored")), 1u)
                << text;
            EXPECT_NE(text.find(": 1 sample ignored, not a number or beyond 400 g"),
                      std::string::npos)
                << text;
            EXPECT_EQ(testing::savedSegments(home.path()).size(), 2u) << recorder.output();
        }
    }
}

}  // namespace
}  // namespace trovix
