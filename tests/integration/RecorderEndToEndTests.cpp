#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "Affinity.h"
#include "MovieInspector.h"
#include "NmeaLines.h"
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

// The picture a file camera gives: `pairs` times 10 black frames then 10 of `argb`, at 1080p
// and 30 fps, in the full range of an MJPEG camera (drawn in RGB: the test source's own YUV
// would put white at 235). Around a run of the colour the overlay is shown over black too,
// and where the clock did not tick between the black frames on either side the run's frames
// carry the very text those black frames show alone.
bool makeAlternatingCamera(const std::filesystem::path& file, std::uint32_t argb, int pairs) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%08X", argb);
    std::string description =
        "concat name=runs ! videoconvert ! video/x-raw,format=I420,colorimetry=1:4:0:0 ! "
        "jpegenc quality=95 ! avimux ! filesink name=sink";
    for (int pair = 0; pair < pairs; ++pair) {
        for (const std::string& shown : {std::string("0xFF000000"), std::string(colour)}) {
            description +=
                " videotestsrc num-buffers=10 pattern=solid-color foreground-color=" + shown +
                " ! video/x-raw,format=RGB,width=1920,height=1080,framerate=30/1 "
                "! runs.";
        }
    }
    return testing::encodeMovie(file, description);
}

// The part of a recorded picture the overlay lies in (its upper left quarter).
BgraImage overlayCorner(const BgraImage& picture) {
    BgraImage corner(picture.width() / 2, picture.height() / 2);
    for (int y = 0; y < corner.height(); ++y) {
        std::memcpy(corner.data() + std::size_t(y) * corner.width() * 4,
                    picture.data() + std::size_t(y) * picture.width() * 4,
                    std::size_t(corner.width()) * 4);
    }
    return corner;
}

// The mean relative luminance of a patch low on the right, away from the overlay.
double plainLuminance(const BgraImage& picture) {
    double sum = 0;
    int count = 0;
    for (int y = picture.height() - 48; y < picture.height() - 16; ++y) {
        for (int x = picture.width() - 48; x < picture.width() - 16; ++x) {
            sum += testing::relativeLuminance(picture.data() +
                                              (std::size_t(y) * picture.width() + x) * 4);
            ++count;
        }
    }
    return sum / count;
}

// The pixels the overlay's fill lights in a picture of it over black.
std::vector<bool> glyphs(const BgraImage& onBlack) {
    std::vector<bool> lit(std::size_t(onBlack.width()) * onBlack.height());
    for (std::size_t i = 0; i < lit.size(); ++i) {
        lit[i] = testing::relativeLuminance(onBlack.data() + i * 4) >= 0.5;
    }
    return lit;
}

// How many of the pixels lit in one of two pictures of glyphs have none lit within a pixel of
// them in the other: another character counts, the coding's play at the strokes' edges not.
std::size_t litApart(const std::vector<bool>& first, const std::vector<bool>& second, int width) {
    const auto height = static_cast<int>(first.size() / width);
    const auto litNear = [&](const std::vector<bool>& lit, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                    lit[std::size_t(ny) * width + nx]) {
                    return true;
                }
            }
        }
        return false;
    };
    std::size_t apart = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * width + x;
            if ((first[at] && !litNear(second, x, y)) || (second[at] && !litNear(first, x, y))) {
                ++apart;
            }
        }
    }
    return apart;
}

// The overlay read back from what the recorder wrote, as a viewer of the footage sees it: on
// white, yellow and sky its glyph edges stand out by the 4.5:1 of legible text. Each figure is
// a colour frame's against the black frames around it that show the same text; the camera's
// pictures alternate so that such frames come within a third of a second of each other, and
// the fix stays put so that the clock's seconds are all that changes the text.
class RecordedOverlayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedOverlayTest, ReadsOnWhiteYellowAndSky) {
    const struct {
        const char* name;
        std::uint32_t argb;
    } backgrounds[] = {{"white", 0xFFFFFFFF}, {"yellow", 0xFFFFE600}, {"sky", 0xFF87CEEB}};
    for (const auto& background : backgrounds) {
        SCOPED_TRACE(background.name);
        TemporaryDirectory home;
        storeSettings(home.path(), 3, VideoResolution::_1080p);
        const auto camera = home.path() / "camera.avi";
        ASSERT_TRUE(makeAlternatingCamera(camera, background.argb, 12));
        const auto route = home.path() / "parked.nmea";
        {
            std::ofstream out(route);
            for (int second = 0; second < 60; ++second) {
                out << testing::rmcSentence(10 * 3600 + second, 42) << "\n";
            }
        }
        RecorderProcess recorder(
            TROVIX_RECORD, home.path(),
            {"--camera", "file:" + camera.string(), "--audio", "none", "--gps",
             "replay:" + route.string(), "--renderer", GetParam(), "--segment-seconds", "60"});
        ASSERT_TRUE(recorder.waitForOutput("status: Camera lost", 60)) << recorder.output();
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        const auto segments = temporarySegments(home.path());
        ASSERT_EQ(segments.size(), 1u) << recorder.output();

        struct Figure {
            testing::EdgeContrast contrast;
            std::size_t glyphPixels = 0;
        };
        std::vector<Figure> figures;
        std::size_t mostGlyphPixels = 0;
        double plainColour = 0;
        std::optional<BgraImage> blackBefore;
        std::vector<BgraImage> colourRun;
        bool inColour = false;
        ASSERT_TRUE(testing::forEachPicture(segments[0].file, [&](const BgraImage& picture) {
            const double plain = plainLuminance(picture);
            if (plain >= 0.05) {
                plainColour = plain;
                colourRun.push_back(overlayCorner(picture));
                inColour = true;
                return true;
            }
            BgraImage corner = overlayCorner(picture);
            const std::vector<bool> lit = glyphs(corner);
            const std::size_t glyphPixels = std::count(lit.begin(), lit.end(), true);
            mostGlyphPixels = std::max(mostGlyphPixels, glyphPixels);
            if (inColour && blackBefore && !colourRun.empty()) {
                // A tick between changes a digit, 50 pixels apart and more; the same text
                // leaves one or none. The run's middle frame is past the cut's coding; around
                // the glyphs the coding lifts black a little, so "left dark" is below 0.02.
                const std::size_t apart = litApart(lit, glyphs(*blackBefore), corner.width());
                if (apart <= 8) {
                    figures.push_back(
                        {testing::edgeContrast(*blackBefore, colourRun[colourRun.size() / 2], 0.02),
                         glyphPixels});
                }
            }
            inColour = false;
            colourRun.clear();
            blackBefore = std::move(corner);
            return true;
        }));
        EXPECT_GT(plainColour, 0.4) << "the camera's bright colour came through";
        std::size_t measured = 0;
        for (const Figure& figure : figures) {
            // Frames from before the first fix show the time alone.
            if (figure.glyphPixels * 10 < mostGlyphPixels * 9) {
                continue;
            }
            ++measured;
            std::printf(
                "%s on %s, recorded: glyph edges %.2f:1 at the tenth percentile, %.2f:1 median, "
                "%.2f:1 lowest (%zu edge pixels; the picture's luminance %.2f)\n",
                GetParam(), background.name, figure.contrast.tenthPercentile,
                figure.contrast.median, figure.contrast.lowest, figure.contrast.edgePixels,
                plainColour);
            std::fflush(stdout);
            EXPECT_GT(figure.contrast.edgePixels, 1000u) << "all the lines found";
            EXPECT_GE(figure.contrast.tenthPercentile, 4.5);
        }
        EXPECT_GE(measured, 2u) << "colour frames with the same text as the black ones around";
    }
}

INSTANTIATE_TEST_SUITE_P(BothCompositors, RecordedOverlayTest, ::testing::Values("software", "gpu"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace trovix
