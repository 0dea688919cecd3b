#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>

#include "Affinity.h"
#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

using testing::frameCounters;
using testing::RecorderProcess;
using testing::Segment;
using testing::storeSettings;
using testing::temporarySegments;

// trovix-record on the test camera and tone, without location, on the software compositor.
RecorderProcess recorder(const std::filesystem::path& home, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"--camera", "test", "--audio",    "test",
                                       "--gps",    "none", "--renderer", "software"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RecorderProcess(TROVIX_RECORD, home, arguments);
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
    auto recorder = ::trovix::recorder(home.path(), {"--segment-seconds", "2"});
    std::this_thread::sleep_for(std::chrono::seconds(9));
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    std::printf("%s", recorder.output().c_str());

    const auto segments = temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 3u) << recorder.output();
    for (const auto& segment : segments) {
        ASSERT_GE(segment.duration, 0) << segment.file << " is not named start-=-duration.mov";
        const auto info = testing::inspectMovie(segment.file);
        EXPECT_TRUE(info.playable) << segment.file;
        EXPECT_NEAR(info.duration, segment.duration, 0.1) << segment.file;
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
    auto recorder = ::trovix::recorder(home.path(), {"--segment-seconds", "2"});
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

// The encoder's threads follow the processors the recorder is given (its affinity, as
// `taskset` or a service's CPUAffinity= sets it), not the machine's: its log says how many.
TEST(RecorderEndToEndTest, ThreadsFollowTheProcessorsTheRecorderIsGiven) {
    const auto affinity = testing::Affinity::ofThisThread();
    ASSERT_TRUE(affinity.read);
    const struct {
        const cpu_set_t* set;
        std::string processors;
    } cases[] = {
        {&affinity.first, "Processors: 1 usable; video encoder 1 thread, camera decoder 1 thread"},
        {&affinity.own, "Processors: " + std::to_string(CPU_COUNT(&affinity.own)) + " usable; "},
    };
    for (const auto& [set, processors] : cases) {
        TemporaryDirectory home;
        storeSettings(home.path(), 10);
        // The recorder is forked from this thread and keeps its mask.
        ASSERT_TRUE(testing::Affinity::pin(*set));
        auto recorder = ::trovix::recorder(home.path(), {"--segment-seconds", "2"});
        ASSERT_TRUE(testing::Affinity::pin(affinity.own));
        ASSERT_TRUE(recorder.waitForFramesWritten(30, 20)) << recorder.output();
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        const std::string log = testing::readTextFile(home.path() / "Documents" / "Trovix.log");
        EXPECT_NE(log.find(processors), std::string::npos) << log;
        EXPECT_FALSE(temporarySegments(home.path()).empty()) << recorder.output();
    }
}

// Seconds since 2001-01-01 UTC of "2026-12-14T10:25:16.250Z".
double referenceSeconds(const std::string& iso) {
    std::tm utc{};
    int milliseconds = 0;
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &milliseconds);
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(timegm(&utc)) - 978307200.0 + milliseconds / 1000.0;
}

// Each segment recorded on the bundled drive has its route beside it: a GPX file with one point
// a second (the drive's fix rate), in time order, inside the segment's own time span.
TEST(RecorderEndToEndTest, EverySegmentKeepsItsRouteAsGpx) {
    TemporaryDirectory home;
    storeSettings(home.path(), 10, VideoResolution::_480p);
    RecorderProcess process(
        TROVIX_RECORD, home.path(),
        {"--camera", "test", "--audio", "none", "--gps", std::string("replay:") + TROVIX_DRIVE,
         "--renderer", "software", "--segment-seconds", "4"});
    ASSERT_TRUE(process.waitForOutput("segment 3", 60)) << process.output();
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();

    const std::regex point(
        R"re(<trkpt lat="(-?[0-9.]+)" lon="(-?[0-9.]+)"><time>([^<]+)</time>)re");
    int whole = 0;
    for (const Segment& segment : temporarySegments(home.path())) {
        if (segment.duration < 3.5) {
            continue;  // the one the stop cut short
        }
        ++whole;
        auto track = segment.file;
        track.replace_extension(".gpx");
        SCOPED_TRACE(track.filename().string());
        const std::string gpx = testing::readTextFile(track);
        ASSERT_NE(gpx.find("<gpx version=\"1.1\""), std::string::npos);
        std::vector<double> times;
        for (std::sregex_iterator found(gpx.begin(), gpx.end(), point), end; found != end;
             ++found) {
            EXPECT_NEAR(std::stod((*found)[1]), 48.137, 0.1) << "the bundled drive's area";
            times.push_back(referenceSeconds((*found)[3]));
        }
        EXPECT_GE(times.size(), static_cast<std::size_t>(segment.duration) - 1);
        EXPECT_LE(times.size(), static_cast<std::size_t>(segment.duration) + 1);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        ASSERT_FALSE(times.empty());
        EXPECT_GE(times.front(), segment.start - 0.01);
        EXPECT_LE(times.back(), segment.start + segment.duration + 0.01);
    }
    EXPECT_GE(whole, 2);
}

TEST(RecorderEndToEndTest, SegmentCutOffByAKillIsRepairedOnTheNextStart) {
    TemporaryDirectory home;
    storeSettings(home.path(), 5);
    {
        auto recorder = ::trovix::recorder(home.path(), {"--segment-seconds", "30"});
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        recorder.signalAndWait(SIGKILL);
    }
    auto cut = temporarySegments(home.path());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].duration, 0.0) << "still under its provisional name";

    auto again = ::trovix::recorder(home.path(), {"--segment-seconds", "30"});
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
