// trovix-record on a memory card as it comes from the shop (exFAT through its FUSE driver, the
// way this kernel reads one) and on an ext4 card, with --documents on the card and the home
// on the internal disk: the loop recorded, listed, played, saved, exported and trimmed there;
// a kill and its repair; the card pulled, cut off by a power cut, and turned read-only under
// the recording. Each test makes, mounts and checks its own card image as root, and is its
// own ctest entry so that they run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "CardImage.h"
#include "MovieInspector.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "RecorderHarness.h"
#include "Services/RecordsExport/FileExporter.h"
#include "Services/RecordsManager/Record.h"
#include "TemporaryDirectory.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {
namespace {

using testing::CardImage;
using testing::occurrences;
using testing::RecorderProcess;
using testing::Segment;
using Clock = std::chrono::steady_clock;

constexpr const char* kRemoved = "status: Storage removed: recording resumes when it is back";
constexpr const char* kRecordingStatus = "status: Recording\n";
constexpr const char* kErrorMark = "\xF0\x9F\x92\xA5";  // the log's sign of an error line

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One card, its recorder's home on the internal disk, and the recorder's folder on the card.
struct CardRun {
    explicit CardRun(CardImage::Kind kind)
        : home(folder.path() / "home"), card(folder.path() / "media", kind, 256) {
        testing::storeSettings(home, 3, VideoResolution::_480p, 15);
    }

    std::filesystem::path documents() const { return card.mountPoint() / "Trovix"; }
    std::filesystem::path loop() const { return documents() / ".dc_tmp"; }
    std::filesystem::path saved() const { return documents() / ".dc"; }
    std::filesystem::path internalDocuments() const { return home / "Documents"; }

    // `onCommandLine`: the card's folder is given with --documents; otherwise the settings
    // hold it, as the storage section keeps the driver's choice.
    std::unique_ptr<RecorderProcess> start(std::vector<std::string> extra = {},
                                           bool onCommandLine = true) {
        std::vector<std::string> arguments = {
            "--camera",   "test",     "--audio",           "test", "--gps", "none",
            "--renderer", "software", "--segment-seconds", "2"};
        if (onCommandLine) {
            arguments.insert(arguments.end(), {"--documents", documents().string()});
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<RecorderProcess>(TROVIX_RECORD, home, arguments);
    }

    // The segments in a folder of the card: named as finished ones, and as provisional ones.
    static std::vector<Segment> segmentsIn(const std::filesystem::path& folder) {
        std::vector<Segment> segments;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".mov") {
                continue;
            }
            const auto record = Record::fromFile(entry.path());
            segments.push_back({entry.path(),
                                record ? record->start.timeIntervalSinceReferenceDate : -1,
                                record ? record->duration : -1});
        }
        std::sort(segments.begin(), segments.end(),
                  [](const Segment& a, const Segment& b) { return a.start < b.start; });
        return segments;
    }

    // What the recorder may have written on the internal disk: only its log and analytics.
    std::vector<std::string> internalVideoFiles() const {
        std::vector<std::string> found;
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(internalDocuments(), error);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            const auto name = entry->path().filename().string();
            if (name != "Trovix.log" && !name.starts_with("Trovix.log.") &&
                name != JsonLinesAnalyticsPlatform::kFileName) {
                found.push_back(entry->path().string());
            }
        }
        return found;
    }

    // Anything under the card's mount point while no card is mounted there.
    std::vector<std::string> underEmptyMountPoint() const {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(card.mountPoint(), error)) {
            found.push_back(entry.path().string());
        }
        return found;
    }

    testing::TemporaryDirectory folder;
    std::filesystem::path home;
    CardImage card;
};

std::string skipReason(CardImage::Kind kind) {
    return CardImage::unavailable(kind);
}

// Decoded to the last frame: the test camera's counters come out of it.
bool plays(const std::filesystem::path& movie) {
    return testing::inspectMovie(movie).playable && !testing::frameCounters(movie).empty();
}

void waitForSegment(const RecorderProcess& recorder, int number) {
    ASSERT_TRUE(recorder.waitForOutput("segment " + std::to_string(number) + " ", 60))
        << recorder.output();
}

std::string kindName(const ::testing::TestParamInfo<CardImage::Kind>& info) {
    return CardImage::name(info.param);
}

class CardRecordingTest : public ::testing::TestWithParam<CardImage::Kind> {
protected:
    void SetUp() override {
        if (const std::string why = skipReason(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        run_ = std::make_unique<CardRun>(GetParam());
        ASSERT_TRUE(run_->card.ok()) << run_->card.lastError();
        ASSERT_TRUE(run_->card.mount()) << run_->card.lastError();
    }
    std::unique_ptr<CardRun> run_;
};

TEST_P(CardRecordingTest, TheLoopIsRecordedListedPlayedSavedExportedAndTrimmedOnTheCard) {
    CardRun& run = *run_;
    // Protect keeps its own two segments only, so that the loop goes on being trimmed.
    auto recorder = run.start({"--kept-seconds", "0"});
    waitForSegment(*recorder, 2);
    recorder->signal(SIGUSR1);  // protect: the open segment and the one before are saved
    ASSERT_TRUE(recorder->waitForOutput("status: Kept in saved segments", 20))
        << recorder->output();
    waitForSegment(*recorder, 7);
    ASSERT_EQ(recorder->signalAndWait(SIGINT), 0) << recorder->output();

    const auto loop = CardRun::segmentsIn(run.loop());
    const auto saved = CardRun::segmentsIn(run.saved());
    EXPECT_EQ(loop.size(), 3u) << "the loop holds 3 segments: it was trimmed on the card";
    EXPECT_GE(saved.size(), 1u) << recorder->output();
    for (const auto& segments : {loop, saved}) {
        for (const Segment& segment : segments) {
            EXPECT_GT(segment.duration, 0) << segment.file << " not named as finished";
            EXPECT_TRUE(plays(segment.file)) << segment.file;
        }
    }
    EXPECT_TRUE(run.internalVideoFiles().empty())
        << "on the internal disk: " << run.internalVideoFiles().front();
    EXPECT_NE(testing::readTextFile(run.internalDocuments() / "Trovix.log").find("Videos go to"),
              std::string::npos)
        << "the log stays on the internal disk";

    ASSERT_FALSE(saved.empty());
    const std::atomic<bool> cancelled{false};
    std::filesystem::create_directories(run.folder.path() / "exported");
    const auto exported =
        FileExporter::copy(saved.front().file, run.folder.path() / "exported", cancelled, nullptr);
    ASSERT_EQ(exported.outcome, ExportOutcome::copied) << exported.detail;
    EXPECT_TRUE(plays(exported.destination));

    const auto check = run.card.fsck();
    std::printf("%s after a recording: fsck %s (exit %d)\n", CardImage::name(GetParam()),
                check.clean ? "clean" : "NOT clean", check.exitCode);
    EXPECT_TRUE(check.clean) << check.output;
}

TEST_P(CardRecordingTest, ASegmentCutOffByAKillIsRepairedOnTheCardAtTheNextStart) {
    CardRun& run = *run_;
    {
        auto recorder = run.start({"--segment-seconds", "30"});
        ASSERT_TRUE(recorder->waitForOutput(kRecordingStatus, 30)) << recorder->output();
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        recorder->signalAndWait(SIGKILL);
    }
    const auto cut = CardRun::segmentsIn(run.loop());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].duration, 0.0) << "still under its provisional name";

    auto again = run.start({"--segment-seconds", "30"});
    ASSERT_TRUE(again->waitForFramesWritten(10, 30)) << again->output();
    ASSERT_EQ(again->signalAndWait(SIGINT), 0) << again->output();
    const auto segments = CardRun::segmentsIn(run.loop());
    ASSERT_EQ(segments.size(), 2u) << again->output() << "\n"
                                   << testing::readTextFile(run.internalDocuments() / "Trovix.log");
    EXPECT_EQ(segments[0].start, cut[0].start);
    EXPECT_GT(segments[0].duration, 1.5) << segments[0].file;
    EXPECT_LT(segments[0].duration, 5.0) << segments[0].file;
    EXPECT_TRUE(plays(segments[0].file));
}

// The card pulled out in the middle of a segment (a lazy unmount: the kernel lets go of it at
// once, whatever is open on it), then put back.
TEST_P(CardRecordingTest, APulledCardIsSaidOnceWaitedForAndRecordedToAgainWhenItIsBack) {
    CardRun& run = *run_;
    auto recorder = run.start();
    waitForSegment(*recorder, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // in the middle of one
    std::set<std::string> before;
    for (const Segment& segment : CardRun::segmentsIn(run.loop())) {
        if (segment.duration > 0) {
            before.insert(segment.file.filename().string());
        }
    }
    ASSERT_FALSE(before.empty());

    const auto pulled = Clock::now();
    ASSERT_TRUE(run.card.lazyUnmount()) << run.card.lastError();
    ASSERT_TRUE(recorder->waitForOutput(kRemoved, 20)) << recorder->output();
    const double detected = secondsSince(pulled);
    const std::size_t recordingLines = occurrences(recorder->output(), kRecordingStatus);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(recorder->waitForExit(0.1), -1) << "still running, waiting for the card";
    EXPECT_EQ(occurrences(recorder->output(), kRemoved), 1u) << recorder->output();
    const std::string log = testing::readTextFile(run.internalDocuments() / "Trovix.log");
    EXPECT_EQ(occurrences(log, "went away while recording"), 1u) << log;
    const auto pullLine = log.rfind('\n', log.find("went away while recording"));
    EXPECT_EQ(occurrences(log.substr(pullLine == std::string::npos ? 0 : pullLine), kErrorMark), 1u)
        << "one error line for the pull, and none while the card is waited for\n"
        << log;
    EXPECT_TRUE(run.underEmptyMountPoint().empty())
        << "written under the empty mount point: " << run.underEmptyMountPoint().front();
    EXPECT_TRUE(run.internalVideoFiles().empty())
        << "on the internal disk: " << run.internalVideoFiles().front();

    ASSERT_TRUE(run.card.mount()) << run.card.lastError();
    const auto back = Clock::now();
    ASSERT_TRUE(waitFor(
        [&] { return occurrences(recorder->output(), kRecordingStatus) > recordingLines; }, 20))
        << recorder->output();
    const double resumed = secondsSince(back);
    const auto resumedOutput = recorder->output();
    const auto segmentsAtResume = occurrences(resumedOutput, "segment ");
    ASSERT_TRUE(waitFor(
        [&] {
            return CardRun::segmentsIn(run.loop()).size() >= 3 &&
                   occurrences(recorder->output(), "segment ") > segmentsAtResume + 3;
        },
        30))
        << recorder->output();
    ASSERT_EQ(recorder->signalAndWait(SIGINT), 0) << recorder->output();
    std::printf(
        "%s: the pull was said %.2f s after it, recording resumed %.2f s after the card "
        "was back\n",
        CardImage::name(GetParam()), detected, resumed);

    std::size_t stillThere = 0;
    for (const Segment& segment : CardRun::segmentsIn(run.loop())) {
        EXPECT_GT(segment.duration, 0) << segment.file << " left provisional: no repair";
        EXPECT_TRUE(plays(segment.file)) << segment.file;
        stillThere += before.count(segment.file.filename().string());
    }
    // The loop of 3 keeps the newest: of those before the pull, the ones not trimmed since.
    EXPECT_GE(stillThere + 3, before.size()) << "footage from before the pull was lost";
    const auto check = run.card.fsck();
    EXPECT_TRUE(check.clean) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Cards, CardRecordingTest,
                         ::testing::Values(CardImage::Kind::exfat, CardImage::Kind::ext4),
                         kindName);

// The power cut of a FUSE card: its driver dies with whatever it had not written yet, in the
// middle of a segment. Then the card is checked, repaired by its checker, and put back.
TEST(CardRecordingPowerCutTest, OnlyTheOpenSegmentIsLostWhenTheExfatDriverDiesMidWrite) {
    if (const std::string why = skipReason(CardImage::Kind::exfat); !why.empty()) {
        GTEST_SKIP() << why;
    }
    CardRun run(CardImage::Kind::exfat);
    ASSERT_TRUE(run.card.ok()) << run.card.lastError();
    ASSERT_TRUE(run.card.mount()) << run.card.lastError();
    testing::storeSettings(run.home, 20, VideoResolution::_480p, 15);
    auto recorder = run.start();
    waitForSegment(*recorder, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    std::set<std::string> finished;
    for (const Segment& segment : CardRun::segmentsIn(run.loop())) {
        if (segment.duration > 0) {
            finished.insert(segment.file.filename().string());
        }
    }
    ASSERT_GE(finished.size(), 3u);

    const auto cut = Clock::now();
    ASSERT_TRUE(run.card.killFuse()) << run.card.lastError();
    ASSERT_TRUE(recorder->waitForOutput(kRemoved, 20))
        << recorder->output() << testing::readTextFile(run.internalDocuments() / "Trovix.log");
    const double detected = secondsSince(cut);
    EXPECT_EQ(recorder->waitForExit(0.1), -1) << "still running, waiting for the card";

    const auto verdict = run.card.fsck();
    const auto repair = run.card.fsck(true);
    ASSERT_TRUE(run.card.mount()) << run.card.lastError();
    std::size_t lost = 0;
    std::set<std::string> survivors;
    for (const Segment& segment : CardRun::segmentsIn(run.loop())) {
        survivors.insert(segment.file.filename().string());
    }
    for (const std::string& name : finished) {
        if (!survivors.count(name) || !plays(run.loop() / name)) {
            ++lost;
            ADD_FAILURE() << name << " finished before the cut and did not survive it";
        }
    }
    std::printf(
        "power cut of the exFAT driver: said after %.2f s; fsck -n exit %d (%s), repair "
        "exit %d; %zu of %zu finished segments lost\n%s\n",
        detected, verdict.exitCode, verdict.clean ? "clean" : "damaged", repair.exitCode, lost,
        finished.size(), verdict.output.c_str());

    ASSERT_TRUE(waitFor([&] { return occurrences(recorder->output(), kRecordingStatus) >= 2; }, 20))
        << "recording resumes on the repaired card\n"
        << recorder->output();
    ASSERT_EQ(recorder->signalAndWait(SIGINT), 0) << recorder->output();
    for (const Segment& segment : CardRun::segmentsIn(run.loop())) {
        EXPECT_GT(segment.duration, 0) << segment.file << " left provisional";
    }
}

// A card the kernel turns read-only under the recording (ext4 with errors=remount-ro after
// its journal aborted): every write fails with EROFS from then on.
TEST(CardRecordingFailureTest, ACardTurnedReadOnlyStopsRecordingWithAnAlertAndLosesNothing) {
    if (const std::string why = skipReason(CardImage::Kind::ext4); !why.empty()) {
        GTEST_SKIP() << why;
    }
    CardRun run(CardImage::Kind::ext4);
    ASSERT_TRUE(run.card.ok()) << run.card.lastError();
    ASSERT_TRUE(run.card.mount()) << run.card.lastError();
    auto recorder = run.start();
    waitForSegment(*recorder, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::set<std::string> before;
    for (const auto& folder : {run.loop(), run.saved()}) {
        for (const Segment& segment : CardRun::segmentsIn(folder)) {
            before.insert(segment.file.string());
        }
    }
    ASSERT_TRUE(run.card.remountReadOnly()) << run.card.lastError();
    ASSERT_TRUE(recorder->waitForOutput("alert: The storage is failing", 20)) << recorder->output();
    EXPECT_EQ(recorder->waitForExit(30), 1) << "recording ends with the failure\n"
                                            << recorder->output();
    EXPECT_NE(recorder->output().find("status: The storage refuses writes"), std::string::npos)
        << recorder->output();
    for (const std::string& file : before) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file << " deleted";
    }
    const std::string log = testing::readTextFile(run.internalDocuments() / "Trovix.log");
    EXPECT_EQ(occurrences(log, "refuses writes (Read-only file system)"), 1u) << log;
    EXPECT_EQ(occurrences(log, "The video writer fails again and again"), 0u) << log;
    EXPECT_NE(testing::readTextFile(run.internalDocuments() / JsonLinesAnalyticsPlatform::kFileName)
                  .find("storageFailed"),
              std::string::npos);
}

// The card is not in its slot when the recorder starts: nothing is made under its empty mount
// point, and recording starts once it is inserted; or, as the driver chose, the internal
// folder is recorded to for this run, said as such.
TEST(CardRecordingMissingAtLaunchTest, RecordingWaitsForTheCardOrGoesToTheInternalFolderAsChosen) {
    if (const std::string why = skipReason(CardImage::Kind::ext4); !why.empty()) {
        GTEST_SKIP() << why;
    }
    {
        CardRun run(CardImage::Kind::ext4);
        ASSERT_TRUE(run.card.ok()) << run.card.lastError();
        auto recorder = run.start();
        ASSERT_TRUE(recorder->waitForOutput("status: The video folder cannot be reached", 20))
            << recorder->output();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(run.underEmptyMountPoint().empty())
            << "made under the empty mount point: " << run.underEmptyMountPoint().front();
        EXPECT_TRUE(run.internalVideoFiles().empty())
            << "on the internal disk: " << run.internalVideoFiles().front();
        ASSERT_TRUE(run.card.mount()) << run.card.lastError();
        ASSERT_TRUE(recorder->waitForOutput(kRecordingStatus, 20)) << recorder->output();
        waitForSegment(*recorder, 2);
        ASSERT_EQ(recorder->signalAndWait(SIGINT), 0) << recorder->output();
        EXPECT_FALSE(CardRun::segmentsIn(run.loop()).empty()) << "recorded onto the card";
    }
    for (const bool onCommandLine : {true, false}) {
        SCOPED_TRACE(onCommandLine ? "--documents-fallback" : "the stored choice");
        CardRun run(CardImage::Kind::ext4);
        ASSERT_TRUE(run.card.ok()) << run.card.lastError();
        if (!onCommandLine) {
            DefaultsStorage stored(std::make_shared<PlistDefaultsDomain>(
                                       run.home / "Preferences" / PlistDefaultsDomain::kFileName),
                                   RecordingDefaultValues{});
            stored.setDocumentsFolder(run.documents().string());
            stored.setIsStorageFallbackOn(true);
        }
        auto recorder = onCommandLine ? run.start({"--documents-fallback"}) : run.start({}, false);
        ASSERT_TRUE(recorder->waitForOutput(
            "status: The chosen storage is missing: recording to the internal folder", 20))
            << recorder->output();
        waitForSegment(*recorder, 2);
        ASSERT_EQ(recorder->signalAndWait(SIGINT), 0) << recorder->output();
        EXPECT_FALSE(CardRun::segmentsIn(run.internalDocuments() / ".dc_tmp").empty());
        EXPECT_TRUE(run.underEmptyMountPoint().empty());
    }
}

}  // namespace
}  // namespace trovix
