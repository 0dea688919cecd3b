// The clip of an incident, made from segments the real recorder wrote (the test camera, whose
// frames carry a counter, and the test tone; a replayed drive for the route): joined across a
// boundary without a frame lost or doubled, cut to the span within the key-frame interval, an
// MP4 whose index comes first, with its sound and its route; a span past the recording's end;
// segments that are gone or damaged.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "Core/Logging/ILogWriter.h"
#include "MovieInspector.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstInit.h"
#include "RecorderHarness.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/IncidentClip/IncidentClipMaker.h"
#include "Services/Location/GpxTrack.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

constexpr double kFrameRate = 30;
constexpr double kFrame = 1 / kFrameRate;

// The maker's lines on the test's output, for a failure's reader.
class PrintedLog final : public ILogWriter {
public:
    void log(LogLevel, std::string_view message, std::string_view, std::string_view, int) override {
        std::fprintf(stderr, "  log: %.*s\n", static_cast<int>(message.size()), message.data());
    }
};

struct Sample {
    double pts = 0;
    double duration = 0;
    bool key = false;
};

// The coded samples of a movie's first picture or sound track, in file order.
std::vector<Sample> samplesOf(const std::filesystem::path& movie, bool video) {
    ensureGstInitialized();
    std::vector<Sample> samples;
    gchar* location = g_strescape(movie.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location +
                                    "\" ! qtdemux ! " + (video ? "video/x-h264" : "audio/mpeg") +
                                    " ! appsink name=sink sync=false";
    g_free(location);
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        return samples;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        samples.push_back({static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND,
                           static_cast<double>(GST_BUFFER_DURATION(buffer)) / GST_SECOND,
                           !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)});
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return samples;
}

// The top-level boxes of an MP4 or QuickTime file, in order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    const auto size = std::filesystem::file_size(file);
    std::uint64_t at = 0;
    while (at + 8 <= size) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), 8);
        std::uint64_t length =
            (std::uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        if (length == 1) {
            in.read(reinterpret_cast<char*>(head + 8), 8);
            length = 0;
            for (int i = 8; i < 16; ++i) {
                length = (length << 8) | head[i];
            }
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8) {
            break;
        }
        at += length;
    }
    return boxes;
}

// The longest run between key frames of the segments, in seconds: how far a start cut may move.
double longestKeyFrameGap(const std::vector<Record>& segments) {
    double longest = 0;
    for (const Record& segment : segments) {
        const auto samples = samplesOf(segment.file, true);
        std::optional<double> lastKey;
        for (const Sample& sample : samples) {
            if (sample.key) {
                if (lastKey) {
                    longest = std::max(longest, sample.pts - *lastKey);
                }
                lastKey = sample.pts;
            }
        }
        if (lastKey && !samples.empty()) {
            longest = std::max(longest, samples.back().pts + kFrame - *lastKey);
        }
    }
    return longest;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Three full segments of 4 s and a short one, recorded once for all the cases.
class IncidentClipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new TemporaryDirectory;
        testing::storeSettings(home_->path(), 10);
        testing::RecorderProcess recorder(
            TROVIX_RECORD, home_->path(),
            {"--camera", "test", "--audio", "test", "--gps", std::string("replay:") + TROVIX_DRIVE,
             "--renderer", "software", "--segment-seconds", "4"});
        std::this_thread::sleep_for(std::chrono::milliseconds(13500));
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        segments_ = new std::vector<Record>;
        for (const auto& segment : testing::temporarySegments(home_->path())) {
            if (const auto record = Record::fromFile(segment.file)) {
                segments_->push_back(*record);
            }
        }
        std::sort(segments_->begin(), segments_->end(),
                  [](const Record& a, const Record& b) { return a.start < b.start; });
        keyGap_ = longestKeyFrameGap(*segments_);
        std::printf("%zu segments; longest key-frame interval %.3f s\n", segments_->size(),
                    keyGap_);
    }
    static void TearDownTestSuite() {
        delete segments_;
        delete home_;
    }
    void SetUp() override { ASSERT_GE(segments_->size(), 3u); }

    static double startOf(std::size_t index) {
        return (*segments_)[index].start.timeIntervalSinceReferenceDate;
    }
    static double endOf(std::size_t index) { return startOf(index) + (*segments_)[index].duration; }

    IncidentClipResult make(double from, double to, const std::vector<Record>& segments,
                            const std::filesystem::path& output) {
        return IncidentClipMaker::make(log_, segments, Date{from}, Date{to}, output, cancelled_);
    }

    // The counters of the segments' frames whose times in the movie lie in [from, to).
    static std::vector<std::uint32_t> sourceCounters(std::size_t index, double from, double to) {
        const auto counters = testing::frameCounters((*segments_)[index].file);
        const auto samples = samplesOf((*segments_)[index].file, true);
        std::vector<std::uint32_t> kept;
        for (std::size_t i = 0; i < counters.size() && i < samples.size(); ++i) {
            if (samples[i].pts >= from - 1e-6 && samples[i].pts < to) {
                kept.push_back(counters[i]);
            }
        }
        return kept;
    }

    static inline TemporaryDirectory* home_ = nullptr;
    static inline std::vector<Record>* segments_ = nullptr;
    static inline double keyGap_ = 0;
    std::shared_ptr<ILogWriter> log_ = std::make_shared<PrintedLog>();
    std::atomic<bool> cancelled_{false};
    TemporaryDirectory out_;
};

TEST_F(IncidentClipTest, AClipAcrossABoundaryPlaysEveryFrameOnceWithItsSoundAndRoute) {
    // A key frame at least once a second, as the recorder is set: the bound of a cut's move.
    EXPECT_GT(keyGap_, 0);
    EXPECT_LE(keyGap_, 1.0 + kFrame);
    const double boundary = startOf(2);
    const double from = boundary - 2.5;
    const double to = boundary + 1.5;
    const auto output = out_.path() / "clip.mp4";
    const auto result = make(from, to, *segments_, output);
    ASSERT_TRUE(result.ok) << result.error;
    for (const Record& segment : *segments_) {
        std::printf("segment %s\n", segment.file.filename().c_str());
    }
    std::printf("span %.3f..%.3f, clip %.3f..%.3f\n", from, to,
                result.from.timeIntervalSinceReferenceDate,
                result.to.timeIntervalSinceReferenceDate);
    EXPECT_EQ(result.clip, output);
    EXPECT_EQ(result.segments,
              (std::vector<std::filesystem::path>{(*segments_)[1].file, (*segments_)[2].file}));

    const auto info = testing::inspectMovie(output);
    ASSERT_TRUE(info.playable);
    ASSERT_EQ(info.videos.size(), 1u);
    EXPECT_NE(info.videos[0].caps.find("video/x-h264"), std::string::npos);
    ASSERT_EQ(info.audios.size(), 1u) << "the clip has sound";
    EXPECT_TRUE(result.withSound);
    // An MP4 (not QuickTime) with its index before the media: it plays while it downloads.
    const auto boxes = topLevelBoxes(output);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "ftyp");
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "faststart: moov before mdat";
    std::ifstream head(output, std::ios::binary);
    char brand[12] = {};
    head.read(brand, sizeof brand);
    EXPECT_NE(std::string(brand + 8, 4), "qt  ") << "an MP4 brand, not QuickTime's";

    // The span, its start moved back to a key frame by at most the key-frame interval, its end
    // where it was asked for (any picture can end it).
    const double span = to - from;
    EXPECT_LE(result.from.timeIntervalSinceReferenceDate, from + kFrame);
    EXPECT_GE(result.from.timeIntervalSinceReferenceDate, from - keyGap_ - kFrame);
    EXPECT_NEAR(result.to.timeIntervalSinceReferenceDate, to, 2 * kFrame);
    EXPECT_GE(info.duration, span - 2 * kFrame);
    EXPECT_LE(info.duration, span + keyGap_ + 2 * kFrame);
    EXPECT_NEAR(result.duration, info.duration, 0.1);

    // Every frame of the span once, in order, as the two segments hold them: none missing at
    // the boundary, none doubled.
    const auto counters = testing::frameCounters(output);
    const double cutInFirst = result.from.timeIntervalSinceReferenceDate - startOf(1);
    auto expected = sourceCounters(1, cutInFirst, 1e9);
    const auto second = sourceCounters(2, 0, to - startOf(2));
    const std::size_t joinAt = expected.size();
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(counters, expected);
    ASSERT_GT(joinAt, 0u);
    ASSERT_LT(joinAt, counters.size());
    EXPECT_EQ(counters[joinAt], counters[joinAt - 1] + 1) << "the frame after the boundary's";
    for (std::size_t i = 1; i < counters.size(); ++i) {
        EXPECT_GT(counters[i], counters[i - 1]) << "frame " << i;
    }

    // Times run on without a gap or an overlap: each picture as far from the one before as
    // in its segment (the capture's own times), the first after the boundary where the last
    // before it ends; the sound's blocks each where the one before ended (within a block,
    // 23 ms), beginning with the picture and ending with it.
    const auto pictures = samplesOf(output, true);
    ASSERT_EQ(pictures.size(), counters.size());
    // The times of a segment's pictures kept, and where the last of them ends.
    const auto keptTimes = [&](std::size_t index, double from, double until) {
        std::vector<double> times;
        double end = 0;
        for (const Sample& sample : samplesOf((*segments_)[index].file, true)) {
            if (sample.pts >= from - 1e-6 && sample.pts < until) {
                times.push_back(sample.pts);
                end = sample.pts + sample.duration;
            }
        }
        return std::pair(times, end);
    };
    const auto [firstTimes, firstEnd] = keptTimes(1, cutInFirst, 1e9);
    const auto [secondTimes, secondEnd] = keptTimes(2, 0, to - startOf(2));
    ASSERT_EQ(firstTimes.size(), joinAt);
    ASSERT_EQ(firstTimes.size() + secondTimes.size(), pictures.size());
    for (std::size_t i = 0; i < joinAt; ++i) {
        EXPECT_NEAR(pictures[i].pts, firstTimes[i] - firstTimes[0], 1e-3) << "picture " << i;
    }
    const double boundaryInClip = firstEnd - firstTimes[0];
    for (std::size_t j = 0; j < secondTimes.size(); ++j) {
        EXPECT_NEAR(pictures[joinAt + j].pts, boundaryInClip + secondTimes[j] - secondTimes[0],
                    1e-3)
            << "picture " << joinAt + j;
    }
    // No overlap and no gap beyond a picture's own time at the boundary.
    const double step = pictures[joinAt].pts - pictures[joinAt - 1].pts;
    EXPECT_GT(step, 0.5 * kFrame);
    EXPECT_LT(step, 2 * kFrame);
    const auto sound = samplesOf(output, false);
    ASSERT_FALSE(sound.empty());
    EXPECT_LT(sound.front().pts, 0.03);
    for (std::size_t i = 1; i < sound.size(); ++i) {
        const double step = sound[i].pts - (sound[i - 1].pts + sound[i - 1].duration);
        EXPECT_GT(step, -0.002) << "sound block " << i << " overlaps the one before";
        EXPECT_LT(step, 0.03) << "a hole in the sound before block " << i;
    }
    const double pictureEnd = pictures.back().pts + kFrame;
    EXPECT_NEAR(sound.back().pts + sound.back().duration, pictureEnd, 0.05);
    const auto decoded = testing::decodeSound(output);
    EXPECT_NEAR(decoded.seconds, pictureEnd, 0.1);
    for (std::size_t s = 0; s < decoded.rmsPerSecond.size(); ++s) {
        EXPECT_GT(decoded.rmsPerSecond[s], 100) << "the tone is heard in second " << s;
    }

    // One route beside it, from both segments' tracks, within the clip's time.
    ASSERT_EQ(result.track, GpxTrack::fileFor(output));
    const std::string gpx = testing::readTextFile(result.track);
    const std::regex time(R"(<trkpt[^>]*><time>([0-9T:.\-]+)Z</time>)");
    int points = 0;
    for (auto match = std::sregex_iterator(gpx.begin(), gpx.end(), time);
         match != std::sregex_iterator(); ++match) {
        ++points;
    }
    EXPECT_GE(points, 3) << gpx;
    EXPECT_NE(gpx.find("<trkseg>"), std::string::npos);
    EXPECT_EQ(namesIn(out_.path()), (std::vector<std::string>{"clip.gpx", "clip.mp4"}))
        << "nothing half-written beside it";
}

TEST_F(IncidentClipTest, ASpanWithinOneSegmentAndOnePastTheLastAreCutWhereTheRecordingIs) {
    struct Case {
        const char* what;
        std::size_t segment;
        double from;  // seconds after the segment's start
        double to;    // seconds after it; past its end for the last
        bool toEnd;
    };
    const std::size_t last = segments_->size() - 1;
    const Case cases[] = {
        {"within one segment", 0, 1.2, 3.0, false},
        {"past the last segment", last, 0.5, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double from = startOf(c.segment) + c.from;
        const double to = startOf(c.segment) + c.to;
        const auto output = out_.path() / (std::string(c.what) + ".mp4");
        const auto result = make(from, to, *segments_, output);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.segments, std::vector{(*segments_)[c.segment].file});
        const auto info = testing::inspectMovie(output);
        ASSERT_TRUE(info.playable);
        EXPECT_EQ(info.audios.size(), 1u);
        const double end = c.toEnd ? (*segments_)[c.segment].duration : c.to;
        EXPECT_GE(result.from.timeIntervalSinceReferenceDate, from - keyGap_ - kFrame);
        EXPECT_LE(result.from.timeIntervalSinceReferenceDate, from + kFrame);
        EXPECT_NEAR(result.to.timeIntervalSinceReferenceDate, startOf(c.segment) + end, 0.1);
        const double cut = result.from.timeIntervalSinceReferenceDate - startOf(c.segment);
        const auto counters = testing::frameCounters(output);
        const auto expected = sourceCounters(c.segment, cut, c.to);
        EXPECT_EQ(counters, expected) << counters.size() << " vs " << expected.size() << ": "
                                      << counters.back() << " vs " << expected.back();
        EXPECT_NEAR(info.duration, end - cut, 0.1);
    }
}

TEST_F(IncidentClipTest, AMissingOrDamagedSegmentIsSaidAndLeavesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
        {"damaged",
         [](const std::filesystem::path& file) {
             // Its head overwritten: no file type, no index.
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             const std::string junk(64 * 1024, '\x5a');
             out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
        {"cut short",
         [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 2000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory folder;
        std::vector<Record> copies;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto copy = folder.path() / (*segments_)[i].file.filename();
            std::filesystem::copy_file((*segments_)[i].file, copy);
            copies.push_back(Record{copy, (*segments_)[i].start, (*segments_)[i].duration});
        }
        c.spoil(copies[1].file);
        const auto before = namesIn(folder.path());
        const auto output = folder.path() / "clip.mp4";
        const auto result = make(startOf(0) + 2, startOf(2) + 2, copies, output);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(copies[1].file.filename().string()), std::string::npos)
            << "the error names the segment: " << result.error;
        EXPECT_EQ(namesIn(folder.path()), before) << "no clip, nothing half-written, no route";
    }
}

TEST_F(IncidentClipTest, TheMakerWorksInTheBackgroundAndSaysWhenDone) {
    IncidentClipMaker maker(log_);
    std::promise<IncidentClipResult> done;
    const auto output = out_.path() / "queued.mp4";
    maker.makeClip(*segments_, Date{startOf(1) + 1}, Date{startOf(1) + 2}, output,
                   [&](const IncidentClipResult& result) { done.set_value(result); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto result = future.get();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(testing::inspectMovie(output).playable);
    // Nothing at all recorded in the span: a clear error, no file.
    std::promise<IncidentClipResult> none;
    maker.makeClip(*segments_, Date{startOf(0) - 100}, Date{startOf(0) - 50},
                   out_.path() / "none.mp4",
                   [&](const IncidentClipResult& result) { none.set_value(result); });
    const auto empty = none.get_future().get();
    EXPECT_FALSE(empty.ok);
    EXPECT_FALSE(empty.error.empty());
    EXPECT_FALSE(std::filesystem::exists(out_.path() / "none.mp4"));
}

// A time-lapse holds a minute of the road in two seconds of movie: a span of the road maps onto
// its movie in proportion, and the route keeps the fixes of that span with the time-lapse mark.
TEST(IncidentClipTimeLapseTest, ASpanOfTheRoadTakesThePicturesOfIt) {
    TemporaryDirectory folder;
    constexpr double kStart = 1000;
    constexpr double kRoad = 60;  // seconds of the road in the segment's name
    const auto movie = folder.path() / Record::fileName(Date{kStart}, kRoad);
    ASSERT_TRUE(testing::makeCameraMovie(movie, 60, 320, 240,
                                         "x264enc key-int-max=5 bframes=0 ! h264parse ! qtmux"));
    std::vector<TrackPoint> points;
    for (int second = 0; second <= 60; second += 5) {
        Location location;
        location.coordinate = {48.0 + second * 1e-4, 11.0};
        points.push_back({Date{kStart + second}, location});
    }
    ASSERT_TRUE(GpxTrack::write(GpxTrack::fileFor(movie), points, {}, true, 30));

    std::atomic<bool> cancelled{false};
    const auto output = folder.path() / "clip.mp4";
    const auto result = IncidentClipMaker::make(
        std::make_shared<PrintedLog>(), {Record{movie, Date{kStart}, kRoad}}, Date{kStart + 15},
        Date{kStart + 45}, output, cancelled);
    ASSERT_TRUE(result.ok) << result.error;
    // Movie seconds 0.5 to 1.5, the start on a key frame at most 5 pictures (5 s of road) before.
    const auto info = testing::inspectMovie(output);
    ASSERT_TRUE(info.playable);
    EXPECT_GE(info.duration, 1.0 - 0.04);
    EXPECT_LE(info.duration, 1.0 + 5.0 / 30 + 0.04);
    EXPECT_LE(result.from.timeIntervalSinceReferenceDate, kStart + 15 + 1);
    EXPECT_GE(result.from.timeIntervalSinceReferenceDate, kStart + 15 - 5 - 1);
    EXPECT_NEAR(result.to.timeIntervalSinceReferenceDate, kStart + 45, 1.01);
    EXPECT_NEAR(
        result.duration * kRoad / 2.0,
        result.to.timeIntervalSinceReferenceDate - result.from.timeIntervalSinceReferenceDate, 1.01)
        << "a second of clip is thirty of the road";

    const auto marks = GpxTrack::marks(result.track);
    EXPECT_TRUE(marks.timeLapse);
    const std::string gpx = testing::readTextFile(result.track);
    std::size_t fixes = 0;
    for (auto at = gpx.find("<trkpt"); at != std::string::npos; at = gpx.find("<trkpt", at + 1)) {
        ++fixes;
    }
    // The fixes at 15 (or 10), 20, ... 45 s of the road: within the clip's span only.
    EXPECT_GE(fixes, 7u);
    EXPECT_LE(fixes, 8u);
    EXPECT_EQ(gpx.find(isoTimeText(Date{kStart + 50})), std::string::npos);
    EXPECT_NE(gpx.find(isoTimeText(Date{kStart + 45})), std::string::npos);
}

// A segment without sound after one with it (a microphone gone): the picture goes on through
// it, the sound ends where the first segment's does.
TEST(IncidentClipSoundTest, ASegmentWithoutSoundEndsTheClipsSoundNotItsPicture) {
    TemporaryDirectory folder;
    const std::string picture =
        "videotestsrc num-buffers=60 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        "x264enc key-int-max=10 bframes=0 ! h264parse ! qtmux name=mux ! filesink name=sink";
    const auto withSound = folder.path() / Record::fileName(Date{1000}, 2);
    const auto silent = folder.path() / Record::fileName(Date{1002}, 2);
    ASSERT_TRUE(testing::encodeMovie(
        withSound, picture + " audiotestsrc num-buffers=86 ! audio/x-raw,rate=44100,channels=1 ! " +
                       GstAssetWriterFactory::aacEncoder() + " ! aacparse ! mux."));
    ASSERT_TRUE(testing::encodeMovie(silent, picture));
    std::atomic<bool> cancelled{false};
    const auto output = folder.path() / "clip.mp4";
    const auto result =
        IncidentClipMaker::make(std::make_shared<PrintedLog>(),
                                {Record{withSound, Date{1000}, 2}, Record{silent, Date{1002}, 2}},
                                Date{1000}, Date{1004}, output, cancelled);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.withSound);
    EXPECT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(samplesOf(output, true).size(), 120u) << "every picture of both";
    const auto sound = samplesOf(output, false);
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.back().pts + sound.back().duration, 2.0, 0.05);
    EXPECT_NEAR(testing::inspectMovie(output).duration, 4.0, 0.1);
}

// The clip that appears in the incidents' folder within `seconds`, if one does.
std::optional<std::filesystem::path> clipIn(const std::filesystem::path& incidents,
                                            double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(incidents, error)) {
            if (entry.path().extension() == ".mp4") {
                return entry.path();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// The real recorder makes the clip of a protect by itself once the moment's segments are kept,
// while it goes on recording: beside the incident, from the kept segments as far as they reach.
TEST(IncidentClipRecorderTest, AProtectGetsItsClipOnceItsSegmentsAreKept) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10);
    // The press keeps its own two segments (no seconds around it): the clip is of both whole.
    testing::RecorderProcess recorder(
        TROVIX_RECORD, home.path(),
        {"--camera", "test", "--audio", "test", "--gps", "none", "--renderer", "software",
         "--segment-seconds", "4", "--kept-seconds", "0"});
    ASSERT_TRUE(recorder.waitForFramesWritten(150, 30)) << recorder.output();
    recorder.signal(SIGUSR1);
    const auto incidents = home.path() / "Documents" / ".dc" / "incidents";
    const auto clips = incidents / "clips";
    const auto clip = clipIn(clips, 40);
    ASSERT_TRUE(clip) << "no clip beside the incident\n" << testing::logOf(home.path());
    EXPECT_TRUE(std::filesystem::exists(incidents / (clip->stem().string() + ".json")))
        << "named as its incident";
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    EXPECT_EQ(testing::droppedFrames(recorder.output()), 0u) << recorder.output();

    // The two kept segments (the one pressed in and the one before), whole: the span of a
    // minute reaches past both.
    std::vector<Record> kept;
    for (const auto& entry :
         std::filesystem::directory_iterator(home.path() / "Documents" / ".dc")) {
        if (const auto record = Record::fromFile(entry.path())) {
            kept.push_back(*record);
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const Record& a, const Record& b) { return a.start < b.start; });
    ASSERT_EQ(kept.size(), 2u);
    const auto info = testing::inspectMovie(*clip);
    ASSERT_TRUE(info.playable);
    EXPECT_EQ(info.audios.size(), 1u);
    EXPECT_NEAR(info.duration, kept[0].duration + kept[1].duration, 0.15);
    auto expected = testing::frameCounters(kept[0].file);
    const auto second = testing::frameCounters(kept[1].file);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(testing::frameCounters(*clip), expected);
    EXPECT_NE(testing::logOf(home.path()).find("Made the clip " + clip->filename().string()),
              std::string::npos);
    // With its signed manifest beside it, which holds for the clip as it is.
    const auto manifest = EvidenceManifest::fileFor(*clip);
    ASSERT_TRUE(std::filesystem::exists(manifest)) << testing::logOf(home.path());
    const auto verdict = EvidenceManifest::verify(*clip, manifest, {});
    EXPECT_TRUE(verdict.intact) << (verdict.refused.empty() ? "" : verdict.refused.front());
}

// A clip a stop cut short (or one lost) is made at the next start, from the kept segments.
TEST(IncidentClipRecorderTest, AClipNotMadeBeforeAStopIsMadeAtTheNextStart) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10);
    const std::vector<std::string> arguments{
        "--camera",   "test",     "--audio",           "test", "--gps", "none",
        "--renderer", "software", "--segment-seconds", "4"};
    const auto incidents = home.path() / "Documents" / ".dc" / "incidents";
    const auto clips = incidents / "clips";
    {
        testing::RecorderProcess recorder(TROVIX_RECORD, home.path(), arguments);
        ASSERT_TRUE(recorder.waitForFramesWritten(150, 30)) << recorder.output();
        recorder.signal(SIGUSR1);
        ASSERT_TRUE(recorder.waitForOutput("Kept in saved segments", 10)) << recorder.output();
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
    // Whether or not it was made before the program ended, it is gone now.
    if (const auto made = clipIn(clips, 0)) {
        std::filesystem::remove(*made);
        std::filesystem::remove(GpxTrack::fileFor(*made));
    }
    testing::RecorderProcess again(TROVIX_RECORD, home.path(), arguments);
    const auto clip = clipIn(clips, 40);
    ASSERT_TRUE(clip) << "no clip made at the start\n" << testing::logOf(home.path());
    ASSERT_EQ(again.signalAndWait(SIGINT), 0) << again.output();
    EXPECT_TRUE(std::filesystem::exists(incidents / (clip->stem().string() + ".json")));
    const auto info = testing::inspectMovie(*clip);
    EXPECT_TRUE(info.playable);
    EXPECT_GT(info.duration, 4.0) << "both kept segments";
}

}  // namespace
}  // namespace trovix
