#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "Engine/RecordingEngine.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "RecorderFakes.h"
#include "SettingsFixture.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;

// Rules under which a signal or toggle parks the moment it comes.
ParkingRules parkingAtOnce() {
    ParkingRules rules;
    rules.signalSettle = 0;
    rules.shortestDrive = 0;
    return rules;
}

class RecordingEngineTest : public SettingsFixture {
protected:
    void SetUp() override {
        engine_->addObserver(output_);
        settings_->setSegmentLength(60);
        settings_->setSegmentsInLoop(5);
        engine_->prepare();
        preparedCalls_ = std::exchange(useCase_->calls, {});
        preparedTrims_ = std::exchange(records_->trims, {});
    }
    // Starts recording and returns whether it started.
    bool startRecording() {
        engine_->startRecording();
        return useCase_->recording;
    }
    std::size_t errorLines() const {
        const auto lines = logger_->lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.level == LogLevel::error; }));
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : logger_->lines()) {
            result.push_back(line.message);
        }
        return result;
    }

    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeRecordingUseCase> useCase_ = std::make_shared<FakeRecordingUseCase>();
    std::shared_ptr<FakeRecordsManager> records_ = std::make_shared<FakeRecordsManager>();
    std::shared_ptr<FakeStorage> storage_provider_ = std::make_shared<FakeStorage>();
    std::shared_ptr<FakePermissions> permissions_ = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeAnalytics> analytics_ = std::make_shared<FakeAnalytics>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::vector<std::string> preparedCalls_;
    std::vector<std::size_t> preparedTrims_;
    std::shared_ptr<FakeEngineObserver> output_ = std::make_shared<FakeEngineObserver>();
    std::shared_ptr<RecordingEngine> engine_ = RecordingEngine::make(
        useCase_, RecordingEngine::Services{records_, storage_provider_, settings_, permissions_,
                                            analytics_, logger_, mainQueue_});
};

TEST_F(RecordingEngineTest, RecordingStartsOnlyWithCameraAccessAndFreeSpace) {
    const struct {
        const char* name;
        PermissionState camera;
        std::optional<std::int64_t> free;
        std::vector<std::string> reports;
    } cases[] = {
        {"granted, exactly the minimum", PermissionState::granted, 5242880, {"started"}},
        {"one byte short", PermissionState::granted, 5242879, {"storageFull", "waitingForRoom"}},
        {"free space unknown", PermissionState::granted, std::nullopt, {"storageMissing"}},
        {"not asked yet", PermissionState::notDetermined, 5242880, {"noCameraAccess"}},
        {"refused", PermissionState::refused, 5242880, {"noCameraAccess"}},
    };
    for (const auto& c : cases) {
        useCase_->recording = false;
        output_->calls.clear();
        permissions_->camera = c.camera;
        storage_provider_->free = c.free;
        startRecording();
        EXPECT_EQ(output_->calls, c.reports) << c.name;
    }
    EXPECT_EQ(useCase_->started.size(), 1u);
    EXPECT_EQ(analytics_->events.size(), 1u);
    EXPECT_EQ(analytics_->events[0], std::make_pair(IAnalyticsService::EventKeys::record,
                                                    IAnalyticsService::EventAction::start));
}

// A segment file that cannot be started (an unwritable folder, no encoder) is said.
TEST_F(RecordingEngineTest, AStartTheWriterRefusesIsReported) {
    useCase_->acceptsStart = false;
    settings_->setShowRecording(false);
    EXPECT_FALSE(startRecording());
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"cannotWrite(ended)"}));
    EXPECT_EQ(logger_->lines().back().level, LogLevel::error);
    output_->calls.clear();
    EXPECT_TRUE(analytics_->events.empty());
    useCase_->acceptsStart = true;
    EXPECT_TRUE(startRecording());
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started"}));
}

TEST_F(RecordingEngineTest, SegmentsChainAtTheirLengthWithoutReportingAStop) {
    ASSERT_TRUE(startRecording());
    EXPECT_EQ(useCase_->nextFolder, std::filesystem::path("/tmp-records"))
        << "the next segment's room is ready before the boundary";
    useCase_->reachLength();
    ASSERT_TRUE(useCase_->pendingStop);
    // The next segment starts in the same step, before the finished one is registered, so the
    // frame that reached the length opens it.
    EXPECT_EQ(useCase_->started,
              (std::vector<std::filesystem::path>{"/tmp-records/1.mov", "/tmp-records/2.mov"}));
    EXPECT_TRUE(useCase_->recording) << "the next segment runs";
    useCase_->finishStop("/tmp-records/1.mov", 60.4);

    EXPECT_EQ(records_->added.back(), std::make_pair(std::filesystem::path("/tmp-records/1.mov"),
                                                     std::optional<double>(60.4)));
    EXPECT_EQ(records_->trims.back(), 5u);
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started"}));
    EXPECT_EQ(analytics_->events.size(), 1u) << "no event for follow-on segments";
    EXPECT_EQ(messages().back(), "The segment writing stoped");
    EXPECT_EQ(logger_->lines().back().file, "Engine/RecordingEngine");
}

TEST_F(RecordingEngineTest, ChainEndsWhenStorageIsFullOrTheNextSegmentCannotStart) {
    ASSERT_TRUE(startRecording());
    storage_provider_->free = 1024;
    engine_->watchdogTick();  // the once-a-second check finds the disk full
    EXPECT_FALSE(useCase_->nextFolder) << "no room is given for a next segment";
    useCase_->reachLength();
    EXPECT_FALSE(useCase_->recording) << "no next segment on a full disk";
    useCase_->finishStop("/tmp-records/1.mov", 61);
    EXPECT_EQ(records_->added.size(), 1u) << "the finished segment is kept";
    EXPECT_EQ(output_->calls,
              (std::vector<std::string>{"started", "storageFull", "waitingForRoom"}));
    EXPECT_EQ(messages().back(), "Storage is full: recording waits for room");
    EXPECT_FALSE(useCase_->recording);

    // Room again (another program freed it): recording resumes by itself a few checks later.
    output_->calls.clear();
    storage_provider_->free = std::int64_t{1} << 30;
    for (int check = 1; check < RecordingEngine::kChecksBetweenRoomRetries; ++check) {
        engine_->watchdogTick();
    }
    EXPECT_FALSE(useCase_->recording) << "not looked at every second";
    engine_->watchdogTick();
    EXPECT_TRUE(useCase_->recording);
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started"}));
    engine_->stopRecording();
    useCase_->finishStop(useCase_->started.back(), 1);

    output_->calls.clear();
    ASSERT_TRUE(startRecording());
    useCase_->acceptsStart = false;
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/3.mov", 61);
    EXPECT_EQ(output_->calls,
              (std::vector<std::string>{"started", "stopped", "cannotWrite(ended)"}));
    EXPECT_EQ(logger_->lines().back().level, LogLevel::error);
}

// The loop gives its oldest footage for the newest, but only what provably makes room: free
// space known and under the reserve, and the loop able to reach it. A disk filled by another
// program keeps the loop whole; saved segments are never deleted.
// A writer that fails mid-segment: at the next check the segment is finished and kept and the
// next one starts, with a status; writers that fail again and again as they start end the
// recording; one that ran well in between starts the count again.
TEST_F(RecordingEngineTest, AFailedWriterEndsItsSegmentAndOnlyRepeatedFailuresStopRecording) {
    ASSERT_TRUE(startRecording());
    useCase_->elapsed = 20;
    engine_->watchdogTick();
    EXPECT_EQ(useCase_->started.size(), 1u) << "a healthy writer is left alone";

    useCase_->failed = true;
    engine_->watchdogTick();
    ASSERT_EQ(useCase_->started.size(), 2u) << "the next segment started at once";
    ASSERT_TRUE(useCase_->pendingStop);
    useCase_->finishStop("/tmp-records/1.mov", 21);
    EXPECT_EQ(records_->added.size(), 1u) << "the failed segment is kept";
    ASSERT_EQ(records_->damaged.size(), 1u);
    EXPECT_EQ(records_->damaged[0],
              std::make_pair(std::filesystem::path("/tmp-records/1.mov"), 1.0))
        << "named with what it plays, not with the 21 s it was meant to hold";
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "writerFailed"}));

    // Each new writer fails within a second or two.
    useCase_->elapsed = 1;
    for (int failure = 2; failure <= RecordingEngine::kWriterFailuresTolerated; ++failure) {
        engine_->watchdogTick();
        useCase_->finishStop(useCase_->started[failure - 1], 1);
    }
    EXPECT_TRUE(useCase_->recording) << "still trying";
    engine_->watchdogTick();
    EXPECT_FALSE(useCase_->recording);
    ASSERT_TRUE(useCase_->pendingStop);
    useCase_->finishStop(useCase_->started.back(), 1);
    EXPECT_EQ(std::vector<std::string>(output_->calls.end() - 2, output_->calls.end()),
              (std::vector<std::string>{"stopped", "cannotWrite(ended)"}))
        << "said once the last segment is kept";
    EXPECT_EQ(records_->added.size(), std::size_t(RecordingEngine::kWriterFailuresTolerated) + 1)
        << "every failed segment kept";

    // A writer that runs well between two failures: the count starts again.
    output_->calls.clear();
    ASSERT_TRUE(startRecording());
    useCase_->failed = false;
    useCase_->elapsed = RecordingEngine::kHealthyWriterSeconds;
    for (int round = 0; round < RecordingEngine::kWriterFailuresTolerated + 1; ++round) {
        useCase_->failed = false;
        engine_->watchdogTick();
        useCase_->failed = true;
        engine_->watchdogTick();
        useCase_->finishStop(useCase_->started[useCase_->started.size() - 2], 6);
    }
    EXPECT_TRUE(useCase_->recording);
    EXPECT_EQ(std::count(output_->calls.begin(), output_->calls.end(), "writerFailed"),
              RecordingEngine::kWriterFailuresTolerated + 1);
}

TEST_F(RecordingEngineTest, TheLoopGivesOnlyWhatProvablyMakesRoom) {
    const VideoConfiguration video = settings_->videoConfiguration();
    const std::int64_t reserve = 5242880 + SegmentLoop::kLogAllowance +
                                 static_cast<std::int64_t>((video.bitRate() + 64000) / 8.0 * 60);
    constexpr std::int64_t MB = 1'000'000;
    using Files = std::vector<std::filesystem::path>;
    const Files oldestFirst{"/tmp-records/1.mov", "/tmp-records/2.mov", "/tmp-records/3.mov"};
    struct Case {
        const char* name;
        std::optional<std::int64_t> free;
        std::int64_t segmentSize;
        Files deleted;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"room enough", reserve, 10 * MB, {}, {"started"}},
        {"one segment is enough", reserve - MB, 2 * MB, {oldestFirst[0]}, {"started"}},
        {"two are needed", reserve - 3 * MB, 2 * MB, {oldestFirst[0], oldestFirst[1]}, {"started"}},
        {"the loop cannot reach the reserve: recording goes on above the minimum",
         5242880 + MB,
         2 * MB,
         {},
         {"started"}},
        {"under the minimum and the loop cannot help",
         MB,
         MB,
         {},
         {"storageFull", "waitingForRoom"}},
        {"free space unknown (a pulled card)", std::nullopt, 10 * MB, {}, {"storageMissing"}},
    };
    records_->saved = {Record{"/saved/0.mov", Date{0}, 60}};
    storage_provider_->sizes["/saved/0.mov"] = 100 * MB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records_->temp = {Record{oldestFirst[2], Date{3}, 60}, Record{oldestFirst[1], Date{2}, 60},
                          Record{oldestFirst[0], Date{1}, 60}};
        for (const auto& file : oldestFirst) {
            storage_provider_->sizes[file] = c.segmentSize;
        }
        records_->deleted.clear();
        records_->onDelete = [&] {
            *storage_provider_->free += storage_provider_->sizes[records_->deleted.back()];
        };
        output_->calls.clear();
        storage_provider_->free = c.free;
        startRecording();
        EXPECT_EQ(records_->deleted, c.deleted);
        EXPECT_EQ(output_->calls, c.reports);
        engine_->stopRecording();
        if (useCase_->pendingStop) {
            useCase_->finishStop(useCase_->started.back(), 10);
        }
    }
    EXPECT_EQ(records_->saved.size(), 1u) << "saved footage is never deleted";

    // While recording, the segment just finished (the newest) is never given.
    records_->temp = {Record{"/tmp-records/9.mov", Date{9}, 60}};
    storage_provider_->sizes["/tmp-records/9.mov"] = 100 * MB;
    storage_provider_->free = reserve;
    records_->deleted.clear();
    ASSERT_TRUE(startRecording());
    storage_provider_->free = reserve - MB;
    engine_->watchdogTick();
    EXPECT_TRUE(records_->deleted.empty());
    EXPECT_TRUE(useCase_->nextFolder) << "above the minimum the chain goes on";
}

// A segment ends before its file would pass the largest file its volume takes (FAT32's 4 GiB),
// the next one taking over; below the margin, on a volume without a limit, or with a size that
// cannot be read, it runs on.
TEST_F(RecordingEngineTest, ASegmentEndsBeforeItsFilePassesTheVolumesLargestFile) {
    const double bytesPerSecond =
        static_cast<double>(settings_->videoConfiguration().bitRate()) / 8;
    const auto marginOf = [&](std::uint64_t limit) {
        return static_cast<std::uint64_t>(bytesPerSecond * RecordingEngine::kFileLimitSeconds) +
               limit / RecordingEngine::kFileLimitShare;
    };
    constexpr std::uint64_t fat = 0xFFFFFFFF;
    constexpr std::uint64_t small = 40'000'000;  // as a test sets it
    struct Case {
        const char* name;
        std::optional<std::uint64_t> limit;
        std::optional<std::uint64_t> size;  // of the open file; none: cannot be read
        bool ends;
    };
    const Case cases[] = {
        {"no limit (ext4, exFAT)", std::nullopt, std::uint64_t{5} << 30, false},
        {"FAT32, far below", fat, std::uint64_t{1} << 30, false},
        {"FAT32, a byte short of the margin", fat, fat - marginOf(fat) - 1, false},
        {"FAT32, at the margin", fat, fat - marginOf(fat), true},
        {"FAT32, past the limit already", fat, fat + 1, true},
        {"FAT32, size unknown", fat, std::nullopt, false},
        {"a small limit, at its margin", small, small - marginOf(small), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        auto engine = RecordingEngine::make(
            useCase_, RecordingEngine::Services{
                          records_, storage_provider_, settings_, permissions_, analytics_, logger_,
                          mainQueue_, nullptr, nullptr, nullptr, [&](const std::filesystem::path&) {
                              ++asked;
                              return c.limit;
                          }});
        engine->prepare();
        engine->startRecording();
        ASSERT_TRUE(useCase_->recording);
        const auto open = *useCase_->chain().current;
        storage_provider_->sizes.erase(open);
        if (c.size) {
            storage_provider_->sizes[open] = static_cast<std::int64_t>(*c.size);
        }
        const auto startedBefore = useCase_->started.size();
        engine->watchdogTick();
        engine->watchdogTick();
        EXPECT_EQ(useCase_->started.size(), startedBefore + (c.ends ? 1 : 0));
        EXPECT_TRUE(useCase_->recording) << "recording goes on either way";
        EXPECT_EQ(asked, 1) << "the volume is asked once per folder";
        engine->stopRecording();
        if (useCase_->pendingStop) {
            useCase_->finishStop(useCase_->started.back(), 1);
        }
    }
}

// A segment folder that went away with its drive is never made again (that would record onto
// whatever lies under the mount point): recording waits for it and resumes when it is back.
TEST_F(RecordingEngineTest, AMissingFolderIsWaitedForNeverMadeAgain) {
    storage_provider_->folderThere = false;
    startRecording();
    EXPECT_TRUE(useCase_->started.empty());
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"storageMissing"}));
    const auto said = messages();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& message) {
        return message.find("is missing") != std::string::npos;
    }));

    output_->calls.clear();
    storage_provider_->folderThere = true;
    for (int check = 0; check < RecordingEngine::kChecksBetweenRoomRetries; ++check) {
        engine_->watchdogTick();
    }
    EXPECT_EQ(useCase_->started.size(), 1u);
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started"}));
}

// A folder that cannot be made where it should be (a read-only or locked home) is said as
// such, never as a full disk, and recording starts once it can be written.
TEST_F(RecordingEngineTest, AFolderThatCannotBeWrittenIsSaidSoNotFull) {
    storage_provider_->folderThere = false;
    storage_provider_->writable = false;
    startRecording();
    EXPECT_TRUE(useCase_->started.empty());
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"storageNotWritable"}));
    const auto said = messages();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& message) {
        return message.find("cannot be written") != std::string::npos;
    }));
    storage_provider_->folderThere = true;
    storage_provider_->writable = true;
    for (int check = 0; check < RecordingEngine::kChecksBetweenRoomRetries; ++check) {
        engine_->watchdogTick();
    }
    EXPECT_EQ(useCase_->started.size(), 1u);
}

// A card pulled while recording: the open segment ends there, the driver hears it once, the
// segment finished on the gone card is not registered (its file is not here), nothing is
// trimmed or made, and once a card is mounted there again its lists are read again (the
// repair pass) before a new segment starts.
TEST_F(RecordingEngineTest, APulledCardEndsTheOpenSegmentIsSaidOnceAndIsRecordedToWhenBack) {
    const struct {
        const char* name;
        std::function<void(FakeStorage&)> pull;
    } cases[] = {
        {"the folder is gone", [](FakeStorage& storage) { storage.folderThere = false; }},
        {"another drive is mounted in its place", [](FakeStorage& storage) { storage.volume = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage_provider_->volume = 1;
        storage_provider_->folderThere = true;
        useCase_->started.clear();
        output_->calls.clear();
        records_->trims.clear();
        records_->reloads = 0;
        const auto registered = records_->added.size();
        const auto errorsBefore = errorLines();
        ASSERT_TRUE(startRecording());
        engine_->watchdogTick();
        EXPECT_EQ(output_->calls, (std::vector<std::string>{"started"})) << "the card is there";

        c.pull(*storage_provider_);
        engine_->watchdogTick();
        EXPECT_FALSE(useCase_->recording) << "the open segment ends with the card";
        ASSERT_TRUE(useCase_->pendingStop);
        useCase_->finishStop(useCase_->started.back(), 3);
        for (int check = 0; check < 10; ++check) {
            storage_provider_->folderThere = false;
            engine_->watchdogTick();
        }
        EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "storageRemoved"}));
        EXPECT_EQ(records_->added.size(), registered) << "nothing registered from the gone card";
        EXPECT_TRUE(records_->trims.empty());
        EXPECT_EQ(useCase_->started.size(), 1u);
        EXPECT_EQ(errorLines(), errorsBefore + 1) << "one error line, none while it is waited for";

        storage_provider_->folderThere = true;
        storage_provider_->volume = 3;  // mounted again: a new file system number
        engine_->watchdogTick();
        EXPECT_EQ(records_->reloads, 1);
        EXPECT_EQ(useCase_->started.size(), 2u) << "recording resumes at the next check";
        EXPECT_TRUE(useCase_->recording);
        engine_->stopRecording();
        useCase_->finishStop(useCase_->started.back(), 1);
    }
    EXPECT_EQ(std::count(analytics_->events.begin(), analytics_->events.end(),
                         std::make_pair(IAnalyticsService::EventKeys::record,
                                        IAnalyticsService::EventAction::storageRemoved)),
              2);
}

// A card that refuses writes under a failed writer (read-only after an error, I/O errors) ends
// recording at once with an alert, not after writers fail again and again; the loop loses
// nothing to it, even short of room. A writer failing on a card that takes writes is the
// writer's failure, as before.
TEST_F(RecordingEngineTest, ACardThatRefusesWritesStopsRecordingAndTheLoopDeletesNothing) {
    const struct {
        const char* name;
        int error;
        std::vector<std::string> reports;
    } cases[] = {
        {"read-only", EROFS, {"started", "stopped", "storageFailedAlert", "storageFailed(ended)"}},
        {"I/O errors", EIO, {"started", "stopped", "storageFailedAlert", "storageFailed(ended)"}},
        {"the card went away", ENOTCONN, {"started", "storageRemoved"}},
        {"the card takes writes", 0, {"started", "writerFailed"}},
    };
    const std::int64_t MB = 1 << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage_provider_->writeError = 0;
        storage_provider_->folderThere = true;
        storage_provider_->free = std::int64_t{1} << 30;
        records_->temp = {Record{"/tmp-records/old1.mov", Date{1}, 60},
                          Record{"/tmp-records/old2.mov", Date{0}, 60}};
        storage_provider_->otherFileSize = 100 * MB;
        records_->deleted.clear();
        records_->trims.clear();
        output_->calls.clear();
        ASSERT_TRUE(startRecording());
        useCase_->elapsed = 20;
        storage_provider_->writeError = c.error;
        storage_provider_->free = 6 * MB;  // short of the reserve: the loop could give room
        useCase_->failed = true;
        engine_->watchdogTick();
        useCase_->failed = false;
        if (useCase_->pendingStop) {
            useCase_->finishStop(useCase_->chain().previous.value_or(useCase_->started.back()), 20);
        }
        EXPECT_EQ(output_->calls, c.reports);
        if (c.error != 0) {
            EXPECT_TRUE(records_->deleted.empty()) << "footage deleted on a card it cannot write";
            EXPECT_TRUE(records_->trims.empty());
        }
        if (useCase_->recording) {
            engine_->stopRecording();
            if (useCase_->pendingStop) {
                useCase_->finishStop(useCase_->started.back(), 1);
            }
        }
        engine_->watchdogTick();  // nothing more is tried on a failed card
        if (c.error == EROFS || c.error == EIO) {
            EXPECT_FALSE(useCase_->recording);
        }
        storage_provider_->writeError = 0;
        storage_provider_->folderThere = true;
        for (int check = 0; check < 4; ++check) {
            engine_->watchdogTick();
        }
        if (useCase_->recording) {
            engine_->stopRecording();
            useCase_->finishStop(useCase_->started.back(), 1);
        }
    }
    EXPECT_EQ(std::count(analytics_->events.begin(), analytics_->events.end(),
                         std::make_pair(IAnalyticsService::EventKeys::record,
                                        IAnalyticsService::EventAction::storageFailed)),
              2);
}

// Protect keeps the segment being written (once finished) and the one before it; the loop
// rolls on without them and recording is never interrupted.
TEST_F(RecordingEngineTest, ProtectKeepsTheCurrentAndThePreviousSegment) {
    settings_->setSegmentsInLoop(2);
    engine_->protectMoment();  // not recording: nothing
    EXPECT_TRUE(output_->calls.empty());

    // During the first segment there is none before it.
    ASSERT_TRUE(startRecording());
    engine_->protectMoment();
    EXPECT_TRUE(records_->saved.empty()) << "the current one is kept once it is finished";
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/1.mov", 60);
    ASSERT_EQ(records_->saved.size(), 1u);
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/1.mov");

    // Later: the previous one at once, the current one when it ends.
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/2.mov", 60);
    engine_->protectMoment();
    engine_->protectMoment();  // twice in one segment: the same two
    ASSERT_EQ(records_->saved.size(), 2u);
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/2.mov");
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/3.mov", 60);
    ASSERT_EQ(records_->saved.size(), 3u);
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/3.mov");

    // A loop of 2 rolls over them: the kept ones stay.
    for (int segment = 4; segment <= 6; ++segment) {
        useCase_->reachLength();
        useCase_->finishStop("/tmp-records/" + std::to_string(segment) + ".mov", 60);
    }
    EXPECT_EQ(records_->saved.size(), 3u);
    EXPECT_EQ(records_->temp.size(), 2u);
    EXPECT_TRUE(useCase_->recording) << "recording went on throughout";
    EXPECT_EQ(std::count(output_->calls.begin(), output_->calls.end(), "protected"), 3)
        << "each press confirmed";
    EXPECT_EQ(std::count_if(analytics_->events.begin(), analytics_->events.end(),
                            [](const auto& event) {
                                return event.second == IAnalyticsService::EventAction::protect;
                            }),
              3);
}

TEST_F(RecordingEngineTest, AnImpactKeepsWhatAProtectKeepsAndSaysItsPeak) {
    engine_->protectAfterImpact(3.0, Date{});  // not recording: nothing kept, but said
    EXPECT_TRUE(output_->calls.empty());
    EXPECT_EQ(messages().back(), "Impact of 3.0 g while not recording: nothing kept");

    ASSERT_TRUE(startRecording());
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/1.mov", 60);
    engine_->protectAfterImpact(4.26, Date{});
    ASSERT_EQ(records_->saved.size(), 1u) << "the one before at once";
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/1.mov");
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/2.mov", 60);
    ASSERT_EQ(records_->saved.size(), 2u) << "the current one once it ended";
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/2.mov");

    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "impact 42"}));
    const auto logged = messages();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Impact of 4.3 g: the moment is kept in saved segments"),
              logged.end());
    EXPECT_EQ(analytics_->events.back(), std::make_pair(IAnalyticsService::EventKeys::seg,
                                                        IAnalyticsService::EventAction::impact));
}

// Parking mode switches the use case's segments at once, both ways; an impact while parked ends
// it and keeps the time-lapse segment with the full-rate one that follows.
TEST_F(RecordingEngineTest, ParkingModeSwitchesSegmentsAndAnImpactEndsItKeepingTheTimeLapse) {
    ASSERT_TRUE(startRecording());
    engine_->setParkingRules(parkingAtOnce());
    engine_->toggleParkingMode();
    EXPECT_TRUE(engine_->isInParkingMode());
    EXPECT_TRUE(useCase_->timeLapse);
    ASSERT_EQ(useCase_->started.size(), 2u) << "the full-rate segment ended at once";
    useCase_->finishStop("/tmp-records/1.mov", 400);

    engine_->protectAfterImpact(3.1, Date{});
    EXPECT_FALSE(engine_->isInParkingMode());
    EXPECT_FALSE(useCase_->timeLapse);
    ASSERT_EQ(useCase_->started.size(), 3u) << "full rate from the impact on";
    useCase_->finishStop("/tmp-records/2.mov", 1800);  // the time-lapse
    ASSERT_EQ(records_->saved.size(), 1u);
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/2.mov");
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/3.mov", 60);
    ASSERT_EQ(records_->saved.size(), 2u) << "and the segment the impact began";
    EXPECT_EQ(records_->saved[0].file, "/tmp-records/3.mov");
    EXPECT_EQ(output_->calls,
              (std::vector<std::string>{"started", "parked", "driving", "impact 31"}));
    const auto logged = messages();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Parking mode (turned on by the driver): one frame a second, no sound"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Parking mode ends (an impact): recording at the full rate"),
              logged.end());
}

TEST_F(RecordingEngineTest, ParkingModeFollowsTheSignalTheSpeedAndTheSetting) {
    ASSERT_TRUE(startRecording());
    engine_->setParkingRules(parkingAtOnce());
    const auto fix = [this](double kmh) {
        Location location;
        location.groundSpeed = kmh / 3.6;
        useCase_->fixHandler(location);
    };
    engine_->parkedSignal(true);
    EXPECT_TRUE(engine_->isInParkingMode());
    fix(8);
    EXPECT_TRUE(engine_->isInParkingMode()) << "creeping is not driving";
    fix(14);
    EXPECT_FALSE(engine_->isInParkingMode()) << "driving off ends it at once";
    EXPECT_EQ(messages().back(),
              "Parking mode ends (the car moves at 14 km/h): recording at the "
              "full rate");

    engine_->toggleParkingMode();
    ASSERT_TRUE(engine_->isInParkingMode());
    engine_->setParkingModeAllowed(false);
    EXPECT_FALSE(engine_->isInParkingMode()) << "turned off in the settings";
    EXPECT_FALSE(useCase_->timeLapse);
    engine_->parkedSignal(true);
    EXPECT_FALSE(engine_->isInParkingMode()) << "stays off";
    engine_->setParkingModeAllowed(true);
    EXPECT_TRUE(engine_->isInParkingMode()) << "the car is still parked";
    engine_->parkedSignal(false);
    EXPECT_FALSE(engine_->isInParkingMode());
    EXPECT_EQ(useCase_->started.size(), 7u) << "a segment boundary at each change";
}

// An impact is told a fifth of a second after the blow. When a boundary fell in between, the
// segment that holds the blow is the one before the open one, and the one before that shows
// the approach: all three are kept. Otherwise the open one and the one before, as for Protect.
struct ImpactTimeCase {
    double blow;  // the segments begin at 2000, 3000 and 4000
    std::vector<std::string> saved;
};

class RecordingEngineImpactTimeTest : public RecordingEngineTest,
                                      public ::testing::WithParamInterface<ImpactTimeCase> {};

TEST_P(RecordingEngineImpactTimeTest, KeepsTheSegmentOfTheBlowItselfAndTheOneBefore) {
    const auto file = [](int start) {
        return "/tmp-records/" + std::to_string(start) + "-=-0.000000.mov";
    };
    useCase_->nextName = [](std::size_t n) { return std::to_string(1000 * n) + "-=-0.000000.mov"; };
    ASSERT_TRUE(startRecording());
    useCase_->reachLength();
    useCase_->finishStop("/tmp-records/1.mov", 60);
    useCase_->reachLength();
    useCase_->finishStop(file(2000), 60);
    useCase_->reachLength();  // 3000 is still being finished when the impact is told
    engine_->protectAfterImpact(3.0, Date{GetParam().blow});
    useCase_->finishStop(file(3000), 60);
    engine_->stopRecording();
    useCase_->finishStop(file(4000), 60);
    std::vector<std::string> saved;
    for (const auto& record : records_->saved) {
        saved.push_back(record.file.filename().string().substr(0, 4));
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Blow, RecordingEngineImpactTimeTest,
                         ::testing::Values(ImpactTimeCase{4000.1, {"3000", "4000"}},
                                           ImpactTimeCase{3999.9, {"2000", "3000", "4000"}}));

// The driver's toggle and the parked signal park once they have held: a bouncing switch or a
// button pressed twice makes no segment.
TEST_F(RecordingEngineTest, ASignalParksOnlyOnceItHasHeld) {
    ASSERT_TRUE(startRecording());
    const double settle = ParkingRules().signalSettle;
    for (int flap = 0; flap < 50; ++flap) {
        engine_->parkedSignal(flap % 2 == 0);
        mainQueue_->advance(0.02);
    }
    mainQueue_->advance(settle * 2);
    EXPECT_FALSE(engine_->isInParkingMode()) << "the flapping ended released";
    EXPECT_EQ(useCase_->started.size(), 1u) << "no segment boundary while it flapped";

    engine_->toggleParkingMode();
    mainQueue_->advance(settle / 2);
    EXPECT_FALSE(engine_->isInParkingMode()) << "not yet";
    engine_->toggleParkingMode();
    mainQueue_->advance(settle * 2);
    EXPECT_FALSE(engine_->isInParkingMode()) << "pressed twice: nothing";

    engine_->parkedSignal(true);
    mainQueue_->advance(settle + 0.1);
    EXPECT_TRUE(engine_->isInParkingMode()) << "held for the whole time";
    EXPECT_EQ(useCase_->started.size(), 2u);
}

TEST_F(RecordingEngineTest, UserStopRegistersTrimsAndReportsCounts) {
    engine_->stopRecording();
    EXPECT_FALSE(useCase_->pendingStop) << "not recording: nothing happens";
    ASSERT_TRUE(startRecording());
    engine_->stopRecording();
    useCase_->finishStop("/tmp-records/1.mov", 12.5);
    EXPECT_EQ(records_->added.size(), 1u);
    EXPECT_EQ(records_->trims.back(), 5u);
    EXPECT_EQ(output_->calls.back(), "stopped");
    EXPECT_EQ(analytics_->counts, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
}

// A stop that lands while one segment hands over to the next stops the next one: the two
// happen in one step, so there is no moment in which a stop finds nothing to stop.
TEST_F(RecordingEngineTest, UserStopDuringTheHandOverEndsTheChain) {
    ASSERT_TRUE(startRecording());
    useCase_->reachLength();
    auto firstFinish = std::move(useCase_->pendingStop);
    engine_->stopRecording();  // the first segment is still finishing
    ASSERT_TRUE(useCase_->pendingStop) << "the next segment is being stopped";
    useCase_->finishStop("/tmp-records/2.mov", 0.5);
    firstFinish("/tmp-records/1.mov", 60.1);

    EXPECT_EQ(records_->added.size(), 2u) << "both segments are registered";
    EXPECT_FALSE(useCase_->recording);
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "stopped"}));
}

// Once a second the interactor looks at the frames that came: a camera that stops delivering
// ends the open segment (kept), is reopened every few seconds, and recording resumes in a new
// segment once frames come back.
TEST_F(RecordingEngineTest, LostCameraKeepsTheSegmentRetriesAndResumes) {
    engine_->startCamera();
    useCase_->frames = 10;
    ASSERT_TRUE(startRecording());
    for (int second = 0; second < 3; ++second) {
        useCase_->frames += 30;
        mainQueue_->advance(1.0);
    }
    EXPECT_TRUE(useCase_->recording);
    mainQueue_->advance(CaptureWatchdog::kSilentChecksBeforeLost);  // no frames any more
    EXPECT_FALSE(useCase_->recording) << "the open segment is finished";
    ASSERT_TRUE(useCase_->pendingStop);
    useCase_->finishStop("/tmp-records/1.mov", 5);
    EXPECT_EQ(records_->added.size(), 1u) << "and kept";
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "cameraLost"}));
    const auto lines = logger_->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.level == LogLevel::error && line.message.starts_with("The camera was lost");
    }));

    useCase_->calls.clear();
    mainQueue_->advance(CaptureWatchdog::kChecksBetweenRetries);
    EXPECT_EQ(useCase_->calls, (std::vector<std::string>{"stopCamera", "startCamera"}));

    useCase_->frames += 5;  // the camera is back
    mainQueue_->advance(1.0);
    EXPECT_TRUE(useCase_->recording) << "recording resumes in a new segment";
    EXPECT_EQ(useCase_->started.size(), 2u);
    EXPECT_EQ(output_->calls.back(), "started");
}

// An end of stream or an error from the camera counts at once; a microphone fault is logged
// and recording goes on.
TEST_F(RecordingEngineTest, CaptureFaultsFromThePipelines) {
    engine_->startCamera();
    useCase_->frames = 10;
    ASSERT_TRUE(startRecording());
    ASSERT_TRUE(useCase_->faultHandler);
    useCase_->faultHandler(
        {CaptureFault::Source::microphone, CaptureFault::Kind::error, "server went away"});
    EXPECT_TRUE(useCase_->recording);
    EXPECT_NE(messages().back().find("server went away"), std::string::npos);

    useCase_->faultHandler({CaptureFault::Source::camera, CaptureFault::Kind::ended, ""});
    EXPECT_FALSE(useCase_->recording);
    EXPECT_EQ(output_->calls.back(), "cameraLost");

    // A user's stop while the camera is away ends the wait.
    useCase_->finishStop("/tmp-records/1.mov", 3);
    engine_->stopRecording();
    EXPECT_EQ(output_->calls.back(), "stopped");
    useCase_->frames += 5;
    mainQueue_->advance(1.0);
    EXPECT_FALSE(useCase_->recording) << "no resume after the user stopped";
}

// A microphone that stopped is tried again every few checks, said once when it stops and
// once when it works again, and left alone after that.
TEST_F(RecordingEngineTest, AStoppedMicrophoneIsTriedAgainUntilItWorks) {
    ASSERT_TRUE(startRecording());
    const auto fault = [&] {
        useCase_->faultHandler(
            {CaptureFault::Source::microphone, CaptureFault::Kind::error, "server went away"});
    };
    const auto checks = [&](int count) {
        for (int check = 0; check < count; ++check) {
            engine_->watchdogTick();
        }
    };
    fault();
    checks(RecordingEngine::kChecksBetweenMicrophoneRetries - 1);
    EXPECT_EQ(useCase_->microphoneReopens, 0);
    checks(1);
    EXPECT_EQ(useCase_->microphoneReopens, 1);
    fault();  // still gone
    checks(RecordingEngine::kChecksBetweenMicrophoneRetries);
    EXPECT_EQ(useCase_->microphoneReopens, 2);
    checks(RecordingEngine::kChecksBetweenMicrophoneRetries);  // no fault since: it is back
    checks(4 * RecordingEngine::kChecksBetweenMicrophoneRetries);
    EXPECT_EQ(useCase_->microphoneReopens, 2);
    const auto said = messages();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& m) { return m.starts_with("The microphone"); }),
              2);
    EXPECT_EQ(said.back(), "The microphone works again");
    EXPECT_TRUE(useCase_->recording) << "the picture never stopped";
    EXPECT_EQ(std::count(output_->calls.begin(), output_->calls.end(), "microphoneSilent"), 1)
        << "the front ends hear of it once";
}

// A camera that never delivers: one error, the recording ends (trovix-record then exits with
// a failure).
TEST_F(RecordingEngineTest, CameraThatNeverDeliversEndsTheRecording) {
    engine_->startCamera();
    ASSERT_TRUE(startRecording());
    mainQueue_->advance(CaptureWatchdog::kChecksForFirstFrame);
    EXPECT_FALSE(useCase_->recording);
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "stopped", "noCamera(ended)"}));
    EXPECT_EQ(messages().back(), "No frame came from the camera: recording stopped");
}

// With a screen, a camera missing at the start is waited for: retried as a lost one, and the
// recording starts once it delivers.
TEST_F(RecordingEngineTest, AMissingCameraIsWaitedForWhenTheFrontEndAsks) {
    engine_->setWaitsForAMissingCamera(true);
    engine_->startCamera();
    ASSERT_TRUE(startRecording());
    mainQueue_->advance(CaptureWatchdog::kChecksForFirstFrame);
    EXPECT_FALSE(useCase_->recording) << "the empty segment is finished";
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"started", "cameraLost"}));
    useCase_->finishStop(useCase_->started.back(), 0.5);
    mainQueue_->advance(CaptureWatchdog::kChecksBetweenRetries + 1);
    EXPECT_GE(std::count(useCase_->calls.begin(), useCase_->calls.end(), "startCamera"), 2)
        << "the camera is opened again";
    useCase_->frames = 30;  // the camera is there now
    mainQueue_->advance(1.0);
    EXPECT_TRUE(useCase_->recording) << "recording starts by itself";
    EXPECT_EQ(output_->calls.back(), "started");
}

// Frames that stop coming mid-segment do not keep the segment open past its length.
TEST_F(RecordingEngineTest, SegmentEndsOnTimeWithoutFrames) {
    engine_->startCamera();
    useCase_->frames = 10;
    ASSERT_TRUE(startRecording());
    useCase_->frames += 30;
    useCase_->elapsed = 60.0 + RecordingEngine::kSegmentOverrun;
    mainQueue_->advance(1.0);
    EXPECT_EQ(useCase_->started.size(), 2u) << "rolled over by the clock";
}

// The time left in the open segment is the road's: a time-lapse's second of file shows many.
TEST_F(RecordingEngineTest, TheOpenSegmentSaysTheRoadsSecondsLeftToItsLength) {
    EXPECT_FALSE(engine_->openSegment()) << "none open";
    engine_->startCamera();
    useCase_->frames = 10;
    ASSERT_TRUE(startRecording());
    struct Case {
        double elapsed;
        double speedUp;
        double left;
    };
    for (const Case c : {Case{20, 1, 40}, Case{0, 1, 60}, Case{61, 1, 0}, Case{20, 30, 1200}}) {
        useCase_->elapsed = c.elapsed;
        useCase_->speedUp = c.speedUp;
        const auto open = engine_->openSegment();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->file, *useCase_->chain().current);
        EXPECT_DOUBLE_EQ(open->secondsLeft, c.left) << c.elapsed << " s at " << c.speedUp;
    }
}

TEST_F(RecordingEngineTest, CameraAccessCheckAlertsOnlyForARefusal) {
    for (auto [state, alerts] :
         {std::pair{PermissionState::notDetermined, false},
          std::pair{PermissionState::refused, true}, std::pair{PermissionState::granted, false}}) {
        output_->calls.clear();
        permissions_->camera = state;
        engine_->checkCameraAccess();
        EXPECT_EQ(output_->calls.size(), alerts ? 1u : 0u);
    }
}

TEST_F(RecordingEngineTest, PreparingSubscribesAndTrimsTheLoop) {
    EXPECT_TRUE(useCase_->handoverHandler);
    EXPECT_TRUE(useCase_->faultHandler);
    EXPECT_EQ(preparedCalls_, (std::vector<std::string>{"start"}));
    EXPECT_EQ(preparedTrims_, (std::vector<std::size_t>{5}));
    engine_->applySettings();
    EXPECT_EQ(useCase_->configured, settings_->videoConfiguration());
}

TEST_F(RecordingEngineTest, ViewRequestsPassDownAndAreLogged) {
    engine_->setDrawableSize({1920, 1080});
    engine_->setCameraOrientation(CameraOrientation::landscapeLeft);
    engine_->setFocus(CameraFocusMode::locked());
    engine_->setFocus(CameraFocusMode::manual({0.5, 0.25}));
    EXPECT_EQ(useCase_->drawableSize, (Size{1920, 1080}));
    EXPECT_EQ(useCase_->orientation, CameraOrientation::landscapeLeft);
    EXPECT_EQ(useCase_->focus, CameraFocusMode::manual({0.5, 0.25}));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Render drawable size changed to (1920, 1080)",
                                        "Camera orientation changed to landscapeLeft",
                                        "Camera focus mode changed to locked",
                                        "Camera focus mode changed to manual((0.5, 0.25))"}));
    EXPECT_EQ(logger_->lines()[0].function, "setDrawableSize(_:)");
}

}  // namespace
}  // namespace trovix
