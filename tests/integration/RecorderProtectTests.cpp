// Protect against the real recorder, pressed (SIGUSR1) at the worst moments: right after a
// segment boundary, and in storms across many boundaries. Whatever was current at a press is
// kept with the segment before it, and every segment the log says was kept is among the saved.
// No seconds are kept around a press beyond those two (--kept-seconds 0): of segments of a
// second, the boundary alone decides (IncidentSpanTests keep the span of a minute).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "Services/Incidents/IncidentStore.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::TemporaryDirectory;

// The start part of a segment's name ("<start>-=-<duration>.mov"): it stays when the segment
// is renamed with its duration and moved to the saved ones.
std::string startOf(const std::string& name) {
    return name.substr(0, name.find("-=-"));
}

std::set<std::string> startsIn(const std::filesystem::path& folder) {
    std::set<std::string> starts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".mov") {
            starts.insert(startOf(entry.path().filename().string()));
        }
    }
    return starts;
}

// Segment files as the recorder creates them in the loop folder, in order.
class SegmentCreations {
public:
    explicit SegmentCreations(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        std::filesystem::create_directories(folder);
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~SegmentCreations() { close(fd_); }

    // The next segment file created within `seconds`; none when none was.
    std::optional<std::string> next(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pending_.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd descriptor{fd_, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(left)) > 0) {
                readEvents();
            }
        }
        return take();
    }
    // The newest segment file created so far (without waiting).
    std::optional<std::string> newest() {
        readEvents();
        while (pending_.size() > 1) {
            pending_.erase(pending_.begin());
        }
        if (!pending_.empty()) {
            take();
        }
        return newest_;
    }

private:
    void readEvents() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length <= 0) {
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                const std::string name = event->len ? event->name : "";
                if (name.ends_with(".mov")) {
                    pending_.push_back(name);
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    std::string take() {
        std::string name = pending_.front();
        pending_.erase(pending_.begin());
        newest_ = name;
        return name;
    }

    int fd_;
    std::vector<std::string> pending_;
    std::optional<std::string> newest_;
};

class RecorderProtectTest : public ::testing::Test {
protected:
    void SetUp() override { testing::storeSettings(home_.path(), 20); }

    RecorderProcess start() {
        return RecorderProcess(
            TROVIX_RECORD, home_.path(),
            {"--camera", "test", "--audio", "test", "--gps", "none", "--renderer", "software",
             "--segment-seconds", "1", "--kept-seconds", "0"});
    }
    std::filesystem::path loopFolder() const { return home_.path() / "Documents" / ".dc_tmp"; }
    std::filesystem::path savedFolder() const { return home_.path() / "Documents" / ".dc"; }

    // Every segment the log says was saved is among the saved files, and plays.
    void expectEverySavedLineTrue() const {
        const std::string log = testing::readTextFile(home_.path() / "Documents" / "Trovix.log");
        const std::regex saved(R"(Saved the [a-z ]+ ([0-9.]+-=-[0-9.]+\.mov))");
        int lines = 0;
        for (auto match = std::sregex_iterator(log.begin(), log.end(), saved);
             match != std::sregex_iterator(); ++match, ++lines) {
            const auto file = savedFolder() / (*match)[1].str();
            EXPECT_TRUE(std::filesystem::exists(file)) << file << " is said kept";
            EXPECT_TRUE(testing::inspectMovie(file).playable) << file;
        }
        EXPECT_GT(lines, 0);
    }

    TemporaryDirectory home_;
};

// A press within a few milliseconds of the next segment's file appearing keeps the segment
// that just ended and the new one, ten times over (a press at every other boundary, so each
// trial keeps a pair of its own).
TEST_F(RecorderProtectTest, APressJustAfterABoundaryKeepsTheSegmentJustEndedAndTheNewOne) {
    SegmentCreations creations(loopFolder());
    auto recorder = start();
    auto previous = creations.next(20);
    ASSERT_TRUE(previous) << recorder.output();
    std::vector<std::pair<std::string, std::string>> pressed;
    for (int boundary = 1; pressed.size() < 10; ++boundary) {
        const auto created = creations.next(10);
        ASSERT_TRUE(created) << recorder.output();
        if (boundary % 2 == 0) {
            recorder.signal(SIGUSR1);
            pressed.emplace_back(*previous, *created);
        }
        previous = created;
    }
    ASSERT_TRUE(creations.next(10)) << "one more boundary, so the last pair is finished";
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const auto saved = startsIn(savedFolder());
    for (const auto& [ended, current] : pressed) {
        EXPECT_TRUE(saved.contains(startOf(ended))) << ended << " had just ended at a press";
        EXPECT_TRUE(saved.contains(startOf(current))) << current << " was current at a press";
    }
    EXPECT_EQ(saved.size(), 2 * pressed.size()) << "nothing else is kept";
    expectEverySavedLineTrue();
}

// Presses 50 ms apart across ten boundaries: every segment current at a press is kept.
TEST_F(RecorderProtectTest, AStormOfPressesKeepsEverySegmentCurrentDuringOne) {
    SegmentCreations creations(loopFolder());
    auto recorder = start();
    ASSERT_TRUE(creations.next(20)) << recorder.output();
    std::set<std::string> currentAtAPress;
    std::set<std::string> seen;
    while (seen.size() < 11) {
        const auto current = creations.newest();
        ASSERT_TRUE(current);
        seen.insert(*current);
        recorder.signal(SIGUSR1);
        currentAtAPress.insert(startOf(*current));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(creations.next(10)) << "the last pressed segment is finished";
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    const auto saved = startsIn(savedFolder());
    for (const auto& start : currentAtAPress) {
        EXPECT_TRUE(saved.contains(start)) << start << " was current during a press";
    }
    expectEverySavedLineTrue();
}

// A press is an incident beside the saved segments: once the boundary after it passed it names
// the two segments it kept, both saved and playable, and a restart lists it as it was.
TEST_F(RecorderProtectTest, AProtectIsAnIncidentNamingBothKeptSegmentsAfterARestartToo) {
    const auto incidentsFolder = savedFolder() / IncidentStore::kFolderName;
    const auto kept = [&] { return IncidentStore(incidentsFolder, nullptr).incidents(); };
    {
        SegmentCreations creations(loopFolder());
        auto recorder = start();
        ASSERT_TRUE(creations.next(20)) << recorder.output();
        ASSERT_TRUE(creations.next(10)) << recorder.output();
        recorder.signal(SIGUSR1);
        ASSERT_TRUE(recorder.waitForOutput("Kept in saved segments", 10)) << recorder.output();
        ASSERT_TRUE(creations.next(10)) << "the boundary after the press";
        // The protected segment is kept once its hand-over is registered, just after (seconds
        // after on a machine busy with other work: up to 30 s are waited for).
        for (int wait = 0; wait < 600 && (kept().empty() || kept()[0].awaitsSegments()); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
    const auto incidents = kept();
    ASSERT_EQ(incidents.size(), 1u);
    const Incident& incident = incidents[0];
    EXPECT_EQ(incident.kind, Incident::Kind::protect);
    ASSERT_EQ(incident.segments.size(), 2u);
    std::set<std::string> named;
    for (const auto& segment : incident.segments) {
        EXPECT_EQ(segment.state, IncidentSegment::State::kept) << segment.file;
        EXPECT_TRUE(testing::inspectMovie(savedFolder() / segment.file).playable) << segment.file;
        named.insert(startOf(segment.file));
    }
    EXPECT_EQ(named, startsIn(savedFolder())) << "the incident names what the press kept";
    const auto first = Record::fromFile(incident.segments[0].file);
    const auto second = Record::fromFile(incident.segments[1].file);
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->start, second->start) << "oldest first";
    EXPECT_GE(incident.moment, second->start) << "pressed during the later one";

    auto again = start();
    ASSERT_TRUE(again.waitForFramesWritten(1, 20)) << again.output();
    ASSERT_EQ(again.signalAndWait(SIGINT), 0) << again.output();
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_EQ(kept()[0], incident) << "a restart lists it as it was";
}

}  // namespace
}  // namespace trovix
