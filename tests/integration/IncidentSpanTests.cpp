// The clip of a moment 10 s before a segment boundary, from the real recorder with segments of
// 20 s: it keeps every segment the 30 s either side touch (the one after the boundary too) and
// its one MP4 plays from the moment - 30 s to + 30 s, within the key-frame interval, with its
// sound, its pictures continuing across both boundaries (the test camera's frame counter,
// decoded) and its route joined from the segments'. A Protect (SIGUSR1) and an impact (a
// replayed accelerometer), each a recording of its own, so the two run side by side.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::TemporaryDirectory;

constexpr double kSegmentSeconds = 20;
constexpr double kFrame = 1.0 / 30;
constexpr double kG = 9.80665;

enum class Moment { protect, impact };

void PrintTo(Moment moment, std::ostream* out) {
    *out << (moment == Moment::protect ? "protect" : "impact");
}

struct PictureTimes {
    std::vector<std::uint32_t> counters;
    std::vector<double> times;  // wall-clock seconds, in the time of the segments' names
};

// Each frame of the segments by its counter, at the time its segment's name and its place in
// the segment give it: the counter a clip shows says when that picture was taken.
PictureTimes picturesOf(const std::vector<testing::Segment>& segments) {
    PictureTimes pictures;
    for (const auto& segment : segments) {
        const auto counters = testing::frameCounters(segment.file);
        for (std::size_t i = 0; i < counters.size(); ++i) {
            pictures.counters.push_back(counters[i]);
            pictures.times.push_back(segment.start + static_cast<double>(i) * kFrame);
        }
    }
    return pictures;
}

std::optional<double> timeOf(const PictureTimes& pictures, std::uint32_t counter) {
    const auto at = std::find(pictures.counters.begin(), pictures.counters.end(), counter);
    if (at == pictures.counters.end()) {
        return std::nullopt;
    }
    return pictures.times[static_cast<std::size_t>(at - pictures.counters.begin())];
}

// The wall time of a log line, "2027-01-03 00:06:20.416 …", in local time as the log writes it.
std::optional<double> logTimeOf(const std::string& log, const std::string& needle) {
    const auto at = log.find(needle);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto lineStart = log.rfind('\n', at);
    const std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 23);
    std::tm parts{};
    double milliseconds = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%lf", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                    &milliseconds) != 7) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    return static_cast<double>(std::mktime(&parts)) + milliseconds / 1000;
}

std::vector<double> routeTimes(const std::filesystem::path& gpx) {
    std::ifstream in(gpx);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> times;
    const std::regex point(R"(<trkpt [^>]*>[\s\S]*?<time>([0-9T:.-]+)Z</time>)");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), point);
         match != std::sregex_iterator(); ++match) {
        std::tm parts{};
        double seconds = 0;
        if (std::sscanf((*match)[1].str().c_str(), "%d-%d-%dT%d:%d:%lf", &parts.tm_year,
                        &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                        &seconds) == 6) {
            parts.tm_year -= 1900;
            parts.tm_mon -= 1;
            const double whole = static_cast<double>(timegm(&parts));
            // In the time of the segments' names: seconds since 2001-01-01 UTC.
            times.push_back(whole + seconds - 978307200.0);
        }
    }
    return times;
}

class IncidentClipSpanTest : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override { testing::storeSettings(home_.path(), 10); }
    std::filesystem::path incidents() const {
        return home_.path() / "Documents" / ".dc" / IncidentStore::kFolderName;
    }

    TemporaryDirectory home_;
};

TEST_P(IncidentClipSpanTest, AMoment10SecondsBeforeABoundaryGivesOneClipOf30SecondsEitherSide) {
    const Moment moment = GetParam();
    std::vector<std::string> arguments{
        "--camera",   "test",     "--audio",
        "test",       "--gps",    std::string("replay:") + TROVIX_DRIVE,
        "--renderer", "software", "--segment-seconds",
        "20",         "--accel",  "none"};
    if (moment == Moment::impact) {
        // A blow 49 s after the replay starts: the recording's first frame comes a second or so
        // after it, which puts the blow 10 s before the boundary at 60 s (checked below).
        const auto drive = home_.path() / "drive.csv";
        std::ofstream out(drive);
        out << "time,x,y,z\n";
        for (int i = 0; i < 100 * 100; ++i) {
            const double t = i / 100.0;
            const double blow =
                t >= 49 && t < 49.1 ? 4.0 * kG * std::sin(M_PI * (t - 49) / 0.1) : 0;
            out << t << ',' << blow << ",0," << kG << '\n';
        }
        arguments.back() = "replay:" + drive.string();
        arguments.insert(arguments.end(), {"--impact", "medium"});
    }
    const auto clips = incidents() / IIncidentClips::kClipsFolderName;
    std::optional<std::filesystem::path> clip;
    {
        RecorderProcess recorder(TROVIX_RECORD, home_.path(), arguments);
        if (moment == Moment::protect) {
            // 10 s into the third segment.
            ASSERT_TRUE(recorder.waitForOutput("segment 3 ", 70)) << recorder.output();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            recorder.signal(SIGUSR1);
            ASSERT_TRUE(recorder.waitForOutput("Kept in saved segments", 10)) << recorder.output();
        } else {
            ASSERT_TRUE(recorder.waitForOutput("Impact: kept in saved segments", 70))
                << recorder.output();
        }
        // The clip is made once the segment holding the span's end is kept, as recording goes
        // on: 30 s after the moment, the rest of that segment, and the making.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!clip && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(clips, error)) {
                if (entry.path().extension() == ".mp4" &&
                    std::filesystem::exists(EvidenceManifest::fileFor(entry.path()))) {
                    clip = entry.path();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        ASSERT_TRUE(clip) << "no clip\n" << testing::logOf(home_.path());
        EXPECT_EQ(testing::droppedFrames(recorder.output()), 0u) << recorder.output();
    }

    const auto kept = IncidentStore(incidents(), nullptr).incidents();
    ASSERT_EQ(kept.size(), 1u);
    const Incident& incident = kept[0];
    EXPECT_EQ(incident.kind,
              moment == Moment::protect ? Incident::Kind::protect : Incident::Kind::impact);
    const double at = incident.moment.timeIntervalSinceReferenceDate;
    const auto saved = testing::savedSegments(home_.path());
    ASSERT_GE(saved.size(), 3u);
    // The moment lies 10 s (give or take the recorder's start, for the blow) before the end of
    // the segment it is in; the segment after that one is kept too.
    const auto in = std::find_if(saved.begin(), saved.end(), [at](const testing::Segment& s) {
        return s.start <= at && at < s.start + s.duration;
    });
    ASSERT_NE(in, saved.end()) << "the moment is in a kept segment";
    const double beforeBoundary = in->start + in->duration - at;
    std::printf("moment %.3f s before the boundary\n", beforeBoundary);
    EXPECT_NEAR(beforeBoundary, 10, moment == Moment::protect ? 1.5 : 3.0);
    ASSERT_NE(std::next(in), saved.end()) << "the segment after the boundary is kept";
    ASSERT_NE(in, saved.begin()) << "and the one before";
    for (const auto& segment : saved) {
        EXPECT_NEAR(segment.duration, kSegmentSeconds, 0.5) << segment.file;
    }
    EXPECT_EQ(incident.keptSegments(), saved.size());

    // Its pictures: the span, continuous across the boundaries, within the key-frame interval.
    const auto info = testing::inspectMovie(*clip);
    ASSERT_TRUE(info.playable);
    ASSERT_EQ(info.videos.size(), 1u);
    EXPECT_NE(info.videos[0].caps.find("video/x-h264"), std::string::npos);
    ASSERT_EQ(info.audios.size(), 1u) << "with its sound";
    const auto counters = testing::frameCounters(*clip);
    ASSERT_FALSE(counters.empty());
    for (std::size_t i = 1; i < counters.size(); ++i) {
        ASSERT_EQ(counters[i], counters[i - 1] + 1) << "a picture lost or doubled at " << i;
    }
    const auto pictures = picturesOf(saved);
    const auto first = timeOf(pictures, counters.front());
    const auto last = timeOf(pictures, counters.back());
    ASSERT_TRUE(first && last) << "the clip's pictures are the kept segments'";
    // The recorder's key-frame interval, as the kept segments hold it: how far a cut may move.
    double keyGap = 0;
    for (const auto& segment : saved) {
        const auto keys = testing::keyFrames(segment.file);
        std::size_t lastKey = 0;
        for (std::size_t i = 0; i <= keys.size(); ++i) {
            if (i == keys.size() || keys[i]) {
                keyGap = std::max(keyGap, static_cast<double>(i - lastKey) * kFrame);
                lastKey = i;
            }
        }
    }
    std::printf("longest key-frame interval %.3f s\n", keyGap);
    EXPECT_GT(keyGap, 0);
    EXPECT_LE(keyGap, 1.0 + kFrame) << "a key frame a second, as the recorder is set";
    std::printf("clip %.3f s .. %+.3f s around the moment (%zu pictures, %.3f s)\n", *first - at,
                *last + kFrame - at, counters.size(), info.duration);
    EXPECT_LE(*first, at - 30 + kFrame) << "starts at the span's start or the key frame before";
    EXPECT_GE(*first, at - 30 - keyGap - kFrame) << "moved back at most the key-frame interval";
    EXPECT_NEAR(*last + kFrame, at + 30, 2 * kFrame) << "ends where the span does";
    EXPECT_NEAR(info.duration, *last + kFrame - *first, 0.2);

    // Its route: one GPX, joined from the segments', over the same span.
    const auto route = routeTimes(GpxTrack::fileFor(*clip));
    ASSERT_GE(route.size(), 50u) << "a fix a second across the minute";
    EXPECT_TRUE(std::is_sorted(route.begin(), route.end()));
    EXPECT_LE(route.front(), *first + 1.5);
    EXPECT_GE(route.back(), *last - 1.5);
    for (const auto& segment : saved) {
        if (segment.start > *first && segment.start < *last) {
            EXPECT_TRUE(
                std::any_of(route.begin(), route.end(),
                            [&](double t) { return t >= segment.start && t < segment.start + 2; }))
                << "the route goes on across the boundary at " << segment.start;
        }
    }

    // Its making, from the log: asked once the last kept segment was, and how long it took.
    const std::string log = testing::logOf(home_.path());
    const auto asked = logTimeOf(log, "Making the clip of the incident " + incident.id);
    const auto made = logTimeOf(log, "Made the clip " + clip->filename().string());
    ASSERT_TRUE(asked && made) << log;
    std::printf("clip made in %.3f s\n", *made - *asked);
    EXPECT_GE(*asked, saved.back().start + saved.back().duration - 1)
        << "made once its last segment was recorded";
    const auto verdict = EvidenceManifest::verify(*clip, EvidenceManifest::fileFor(*clip), {});
    EXPECT_TRUE(verdict.intact) << (verdict.refused.empty() ? "" : verdict.refused.front());
}

INSTANTIATE_TEST_SUITE_P(ProtectAndImpact, IncidentClipSpanTest,
                         ::testing::Values(Moment::protect, Moment::impact),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return info.param == Moment::protect ? "Protect" : "Impact";
                         });

}  // namespace
}  // namespace trovix
