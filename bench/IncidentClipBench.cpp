// What making an incident's clip costs: records 1080p30 with sound from the test camera with
// trovix-record (30-s segments), then, while a second trovix-record records 1080p30 beside it,
// makes the 60-s clip across two boundaries the way the recorder does (the maker's own thread at
// the background priority) and prints the time it took, the CPU it used (this process's, all of
// GStreamer's threads in it), the key-frame interval the cut may move by, and the frames the
// recording running meanwhile dropped, with and without the clip being made.
//   bench-incident-clip [segment seconds (30)]
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "Core/Logging/ILogWriter.h"
#include "RecorderHarness.h"
#include "Services/IncidentClip/IncidentClipMaker.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace {

using namespace trovix;

class SilentLog final : public ILogWriter {
public:
    void log(LogLevel, std::string_view, std::string_view, std::string_view, int) override {}
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

testing::RecorderProcess record(const std::filesystem::path& home, int segmentSeconds) {
    testing::storeSettings(home, 20, VideoResolution::_1080p, 30);
    return testing::RecorderProcess(
        TROVIX_RECORD, home,
        {"--camera", "test", "--audio", "test", "--gps", "none", "--renderer", "software",
         "--segment-seconds", std::to_string(segmentSeconds)});
}

// The recorder's dropped frames over `seconds` of recording, `during` run meanwhile.
std::optional<std::size_t> droppedWhile(int seconds, const std::function<void()>& during) {
    testing::TemporaryDirectory home;
    auto recorder = record(home.path(), 300);
    if (!recorder.waitForFramesWritten(30, 60)) {
        return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (during) {
        during();
    }
    std::this_thread::sleep_until(end);
    recorder.signalAndWait(SIGINT);
    return testing::droppedFrames(recorder.output());
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line: the recorders are forked from here, and must not repeat what is buffered.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int segmentSeconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 30;
    testing::TemporaryDirectory source;
    std::printf("recording %d s of 1080p30 in %d-s segments...\n", 2 * segmentSeconds + 20,
                segmentSeconds);
    {
        auto recorder = record(source.path(), segmentSeconds);
        std::this_thread::sleep_for(std::chrono::seconds(2 * segmentSeconds + 20));
        recorder.signalAndWait(SIGINT);
        std::printf("  %s", recorder.output().substr(recorder.output().rfind("stopped")).c_str());
    }
    std::vector<Record> segments;
    for (const auto& segment : testing::temporarySegments(source.path())) {
        if (const auto record = Record::fromFile(segment.file)) {
            segments.push_back(*record);
        }
    }
    std::sort(segments.begin(), segments.end(),
              [](const Record& a, const Record& b) { return a.start < b.start; });
    if (segments.size() < 3) {
        std::fprintf(stderr, "too few segments recorded\n");
        return 1;
    }
    double longestGap = 0;
    for (const Record& segment : segments) {
        const auto keys = testing::keyFrames(segment.file);
        int run = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            run = keys[i] ? 1 : run + 1;
            longestGap = std::max(longestGap, run / 30.0);
        }
    }
    // The moment 30 s after the first boundary: the clip spans it and the next.
    const double moment = segments[1].start.timeIntervalSinceReferenceDate + 20;
    const Date from{moment - IncidentClipMaker::kDefaultSecondsBefore};
    const Date to{moment + IncidentClipMaker::kDefaultSecondsAfter};
    testing::TemporaryDirectory out;
    const auto log = std::make_shared<SilentLog>();

    IncidentClipResult result;
    double wall = 0;
    double cpu = 0;
    const auto makeClip = [&] {
        IncidentClipMaker maker(log);
        std::promise<IncidentClipResult> done;
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        maker.makeClip(segments, from, to, out.path() / "clip.mp4",
                       [&](const IncidentClipResult& made) { done.set_value(made); });
        result = done.get_future().get();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu = cpuSeconds() - cpuBefore;
    };

    const int window = 30;
    std::printf("a recording of %d s at 1080p30 alone...\n", window);
    const auto droppedAlone = droppedWhile(window, nullptr);
    std::printf("the same while the clip is made...\n");
    const auto droppedWithClip = droppedWhile(window, makeClip);
    if (!result.ok) {
        std::fprintf(stderr, "no clip: %s\n", result.error.c_str());
        return 1;
    }
    const auto size = std::filesystem::file_size(result.clip);
    std::printf("clip: %.2f s from %zu segments, %.1f MiB, its start %.2f s before the span\n",
                result.duration, result.segments.size(), static_cast<double>(size) / 1048576.0,
                from.timeIntervalSinceReferenceDate - result.from.timeIntervalSinceReferenceDate);
    std::printf("key-frame interval (longest in the segments): %.3f s\n", longestGap);
    std::printf("making it: %.2f s, CPU %.2f s (%.0f %% of one core while it ran)\n", wall, cpu,
                wall > 0 ? cpu / wall * 100 : 0);
    std::printf("frames dropped by the recording meanwhile: %s (alone: %s)\n",
                droppedWithClip ? std::to_string(*droppedWithClip).c_str() : "unknown",
                droppedAlone ? std::to_string(*droppedAlone).c_str() : "unknown");
    return 0;
}
