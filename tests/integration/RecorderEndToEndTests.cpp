#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

// trovix-record in a home of its own, output kept in a file.
class RecorderProcess {
public:
    RecorderProcess(const std::filesystem::path& home, std::vector<std::string> extra) {
        output_ = home / ("output-" + std::to_string(++runs_) + ".txt");
        std::vector<std::string> arguments{TROVIX_RECORD, "--home",     home.string(), "--camera",
                                           "test",        "--audio",    "test",        "--gps",
                                           "none",        "--renderer", "software"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen(output_.c_str(), "w", stdout);
            std::vector<char*> argv;
            for (auto& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~RecorderProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Sends the signal and returns the exit status (-1 when it did not end within 60 s).
    int signalAndWait(int signal) {
        kill(pid_, signal);
        for (int waited = 0; waited < 600; ++waited) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    std::string output() const { return testing::readTextFile(output_); }

private:
    static inline int runs_ = 0;
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

void storeSettings(const std::filesystem::path& home, std::int64_t loop) {
    const auto preferences = home / "Preferences";
    std::filesystem::create_directories(preferences);
    auto domain =
        std::make_shared<PlistDefaultsDomain>(preferences / PlistDefaultsDomain::kFileName);
    DefaultsStorage storage(domain, IDeviceConfig::recordingDefaults());
    storage.setVideoResolution(VideoResolution::_720p);
    storage.setVideoFrameRate(30);
    storage.setSegmentsInLoop(loop);
}

struct Segment {
    std::filesystem::path file;
    double start = 0;
    double duration = 0;
};

std::vector<Segment> temporarySegments(const std::filesystem::path& home) {
    std::vector<Segment> segments;
    const std::regex name(R"(([0-9]+\.[0-9]{6})-=-([0-9]+\.[0-9]{6})\.mov)");
    for (const auto& entry : std::filesystem::directory_iterator(home / "Documents" / ".dc_tmp")) {
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, match, name)) {
            segments.push_back({entry.path(), std::stod(match[1]), std::stod(match[2])});
        } else {
            segments.push_back({entry.path(), -1, -1});
        }
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.start < b.start; });
    return segments;
}

std::vector<std::uint32_t> frameCounters(const std::filesystem::path& movie) {
    std::vector<std::uint32_t> counters;
    for (const auto& frame : testing::decodeLumaFrames(movie)) {
        counters.push_back(TestPattern::readLuma(frame.luma.data(), frame.width));
    }
    return counters;
}

// Pixels of the overlay's first line that differ from the same column lower down: the test
// picture's bars are vertical, so without an overlay the two match up to coding noise.
int overlayPixels(const testing::LumaFrame& frame) {
    int differing = 0;
    const int reference = frame.height / 2;
    for (int y = 30; y < 80; ++y) {
        for (int x = 20; x < 400; ++x) {
            const int a = frame.luma[std::size_t(y) * frame.width + x];
            const int b = frame.luma[std::size_t(reference) * frame.width + x];
            differing += std::abs(a - b) > 40;
        }
    }
    return differing;
}

TEST(RecorderEndToEndTest, LoopKeepsTheNewestSegmentsPlayableWithTheOverlay) {
    TemporaryDirectory home;
    storeSettings(home.path(), 3);
    RecorderProcess recorder(home.path(), {"--segment-seconds", "2"});
    std::this_thread::sleep_for(std::chrono::seconds(9));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    std::printf("%s", recorder.output().c_str());

    const auto segments = temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 3u) << recorder.output();
    for (const auto& segment : segments) {
        ASSERT_GE(segment.duration, 0) << segment.file << " is not named start-=-duration.mov";
        const auto info = testing::inspectMovie(segment.file);
        EXPECT_TRUE(info.playable) << segment.file;
        EXPECT_NEAR(info.duration, segment.duration, 0.5) << segment.file;
        ASSERT_EQ(info.videos.size(), 1u);
        EXPECT_EQ(info.videos[0].width, 1280);
        EXPECT_EQ(info.audios.size(), 1u);
    }
    EXPECT_NEAR(segments[0].duration, 2.0, 0.5) << "a full segment";
    EXPECT_NEAR(segments[1].duration, 2.0, 0.5) << "a full segment";

    const auto firstFrames = testing::decodeLumaFrames(segments[0].file, 1);
    ASSERT_EQ(firstFrames.size(), 1u);
    EXPECT_GT(overlayPixels(firstFrames[0]), 500) << "the overlay is burnt into the picture";

    const std::string analytics =
        testing::readTextFile(home.path() / "Documents" / "analytics.jsonl");
    EXPECT_NE(analytics.find("\"record_start\""), std::string::npos) << analytics;
    EXPECT_NE(analytics.find("\"temp_seg\""), std::string::npos) << analytics;
    EXPECT_NE(analytics.find("\"saved_seg\""), std::string::npos) << analytics;
}

// The frame that reaches the segment length opens the next segment: none is lost.
constexpr std::size_t kFramesLostPerBoundary = 0;

// Counts frames by the test camera's counter: written per segment, missing inside a segment
// and between consecutive segments.
TEST(RecorderEndToEndTest, FrameAccountingAcrossSegmentBoundaries) {
    TemporaryDirectory home;
    storeSettings(home.path(), 10);
    RecorderProcess recorder(home.path(), {"--segment-seconds", "2"});
    std::this_thread::sleep_for(std::chrono::seconds(9));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const auto segments = temporarySegments(home.path());
    ASSERT_GE(segments.size(), 4u);
    std::uint32_t previousLast = 0;
    std::size_t betweenTotal = 0;
    std::size_t insideTotal = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto counters = frameCounters(segments[i].file);
        ASSERT_FALSE(counters.empty()) << segments[i].file;
        std::size_t inside = 0;
        for (std::size_t k = 1; k < counters.size(); ++k) {
            ASSERT_GT(counters[k], counters[k - 1]) << "frames in capture order, none twice";
            inside += counters[k] - counters[k - 1] - 1;
        }
        const std::size_t between = i == 0 ? 0 : counters.front() - previousLast - 1;
        std::printf(
            "segment %zu: %zu frames written (counter %u..%u), %zu missing inside, "
            "%zu missing before it\n",
            i + 1, counters.size(), counters.front(), counters.back(), inside, between);
        if (i > 0) {
            ASSERT_GT(counters.front(), previousLast);
            betweenTotal += between;
        }
        insideTotal += inside;
        previousLast = counters.back();
    }
    std::printf("frames missing: %zu between %zu segments, %zu inside segments\n", betweenTotal,
                segments.size(), insideTotal);
    // Every frame missing inside a segment or at a boundary beyond the one the segment clock
    // gives up must have been counted as dropped by the compositor (on an idle machine there
    // are none): nothing is lost silently.
    std::smatch match;
    const std::string output = recorder.output();
    ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(([0-9]+) dropped;)")));
    const std::size_t dropped = std::stoul(match[1]);
    EXPECT_LE(insideTotal, dropped) << output;
    const std::size_t boundaries = segments.size() - 1;
    EXPECT_LE(betweenTotal, boundaries * kFramesLostPerBoundary + dropped) << output;
    EXPECT_GE(betweenTotal, boundaries * kFramesLostPerBoundary) << output;
}

TEST(RecorderEndToEndTest, SegmentCutOffByAKillIsRepairedOnTheNextStart) {
    TemporaryDirectory home;
    storeSettings(home.path(), 5);
    {
        RecorderProcess recorder(home.path(), {"--segment-seconds", "30"});
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        recorder.signalAndWait(SIGKILL);
    }
    auto cut = temporarySegments(home.path());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].duration, 0.0) << "still under its provisional name";

    RecorderProcess again(home.path(), {"--segment-seconds", "30"});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(again.signalAndWait(SIGINT), 0) << again.output();
    const auto segments = temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 2u);
    const Segment& repaired = segments[0];
    EXPECT_EQ(repaired.start, cut[0].start);
    std::printf("the cut segment was repaired as %s\n", repaired.file.filename().c_str());
    // About 4 s were recorded before the kill; the muxer's index is at most a second behind.
    EXPECT_GT(repaired.duration, 2.0);
    EXPECT_LT(repaired.duration, 5.0);
    const auto info = testing::inspectMovie(repaired.file);
    EXPECT_TRUE(info.playable);
    EXPECT_FALSE(testing::decodeLumaFrames(repaired.file, 1).empty());
}

}  // namespace
}  // namespace trovix
