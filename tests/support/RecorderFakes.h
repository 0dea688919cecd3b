/*
 * Replaces the parts around the recording engine: the use case that writes files, the records
 * list, storage, settings, permissions, analytics and the engine's observer. The engine's calls
 * leave traces in public fields, and the test sets other public fields to choose the answers.
 * Ending a file takes two steps: a stop or roll-over only parks a completion, and `finishStop`
 * delivers it, so a test can act in between. The state is plain and has no locks, so the fakes
 * belong on one thread.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/IRecordingEngine.h"
#include "Engine/IRecordingUseCase.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix::testing {

// Keeps the state of a recording without writing a file. Simple setters keep just the last value,
// while `calls`, `started` and `trackAskedFrom` keep the whole sequence in order.
class FakeRecordingUseCase final : public IRecordingUseCase {
public:
    void start() override { calls.push_back("start"); }
    void startCamera() override { calls.push_back("startCamera"); }
    void stopCamera() override { calls.push_back("stopCamera"); }
    void configureCamera(const VideoConfiguration& configuration) override {
        configured = configuration;
    }
    void setFocus(CameraFocusMode mode) override { focus = mode; }
    std::vector<TrackPoint> track(Date from, Date to) override {
        trackAskedFrom.push_back(from);  // the real one forgets the fixes before it
        std::vector<TrackPoint> points;
        for (const auto& point : trackPoints) {
            // Both ends are included: a point timed exactly at `from` or at `to` is returned.
            if (point.time >= from && point.time <= to) {
                points.push_back(point);
            }
        }
        return points;
    }
    std::vector<TrackPoint> trackPoints;
    std::vector<Date> trackAskedFrom;
    void setCameraOrientation(CameraOrientation value) override { orientation = value; }
    void setDrawableSize(Size size) override { drawableSize = size; }
    void draw(RenderCanvas) override { ++draws; }
    bool isRecording() const override { return recording; }
    bool startRecording(const std::filesystem::path& url) override {
        // A refused start returns before the chain is touched, so `chain()` still gives what it
        // gave before.
        if (!startFile(url)) {
            return false;
        }
        currentChain = {url, std::nullopt};
        return true;
    }
    // Recording ends at once for `isRecording` and `chain`, but the caller's completion waits in
    // `pendingStop` until the test calls `finishStop`.
    void stopRecording(StopCompletion completion) override {
        recording = false;
        currentChain = {};
        pendingStop = std::move(completion);
    }
    void setNextSegmentFolder(std::optional<std::filesystem::path> folder) override {
        nextFolder = std::move(folder);
    }
    // As the real one does at a boundary: the next file is named in the prepared folder (here
    // by its place among the files started), and the hand-over is reported once the finished
    // file is, through `finishStop`.
    void rollOver(bool startNext) override {
        // Without an open file nothing changes, and a stop that is still pending keeps its own
        // completion.
        if (!recording) {
            return;
        }
        // Cleared before the next file is tried; `startFile` sets it again. With `startNext`
        // false, or no folder prepared, recording therefore stays off after the roll-over.
        recording = false;
        std::optional<std::filesystem::path> next;
        if (startNext && nextFolder) {
            // The number is the count of start attempts so far plus one, refused ones included.
            // After a single `startRecording`, `started` has one entry, so the first roll-over
            // asks for number 2, which is "2.mov" without `nextName`.
            const auto file =
                *nextFolder / (nextName ? nextName(started.size() + 1)
                                        : std::to_string(started.size() + 1) + ".mov");
            // When the start is refused, `next` stays empty and the hand-over reports a finished
            // file with no successor, though the attempt is still listed in `started`.
            if (startFile(file)) {
                next = file;
            }
        }
        // The right side is built before the assignment, so `currentChain.current` still names the
        // file being ended here.
        currentChain = {next, currentChain.current};
        // `next` is captured by value, so preparing another folder later does not alter this
        // hand-over. The handler is looked up only on delivery: one set after the roll-over still
        // receives it, and with none set the report is dropped.
        pendingStop = [this, next](const std::filesystem::path& file,
                                   std::optional<double> duration) {
            if (handoverHandler) {
                handoverHandler({file, duration, next});
            }
        };
    }
    // The frame that reaches the segment length.
    void reachLength() { rollOver(true); }
    void setHandoverHandler(HandoverHandler handler) override {
        handoverHandler = std::move(handler);
    }
    SegmentChain chain() const override { return currentChain; }
    std::optional<double> segmentElapsed() const override { return elapsed; }
    double segmentSpeedUp() const override { return speedUp; }
    // Switching ends the open segment as a roll-over does.
    void setTimeLapse(bool on) override {
        // `std::exchange` stores the new value and returns the old one, so setting the same value
        // twice does not end a segment. The new mode is already in place when the roll-over runs.
        if (std::exchange(timeLapse, on) != on) {
            rollOver(true);
        }
    }
    void setFixHandler(std::function<void(const Location&)> handler) override {
        fixHandler = std::move(handler);
    }
    std::uint64_t framesReceived() const override { return frames; }
    // A failure shows only while a file is open: with `failed` left set, this turns false on a
    // stop and true again with the next accepted start.
    bool writerFailed() const override { return recording && failed; }
    void reopenMicrophone() override { ++microphoneReopens; }
    void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) override {
        faultHandler = std::move(handler);
    }
    // Delivers the pending stop as the writer would, on the main thread.
    void finishStop(const std::filesystem::path& file, double duration) {
        // Taken out and cleared before the call because the completion may stop or roll over again
        // and park a new one; clearing afterwards would wipe it. Call this only after a stop, or
        // after a roll-over that had an open file.
        auto completion = std::move(pendingStop);
        pendingStop = nullptr;
        completion(file, duration);
    }

    // The name of the n-th file started at a boundary; "n.mov" when not set.
    std::function<std::string(std::size_t)> nextName;
    std::vector<std::string> calls;
    std::optional<VideoConfiguration> configured;
    std::optional<CameraFocusMode> focus;
    std::optional<CameraOrientation> orientation;
    Size drawableSize;
    int draws = 0;
    bool recording = false;
    // Set to false, it makes `startRecording` and the start inside a roll-over fail.
    bool acceptsStart = true;
    std::vector<std::filesystem::path> started;
    StopCompletion pendingStop;
    HandoverHandler handoverHandler;
    std::optional<std::filesystem::path> nextFolder;
    SegmentChain currentChain;
    std::optional<double> elapsed;
    double speedUp = 1.0;
    std::uint64_t frames = 0;
    bool failed = false;  // the open segment's writer failed
    int microphoneReopens = 0;
    std::function<void(const CaptureFault&)> faultHandler;
    bool timeLapse = false;
    std::function<void(const Location&)> fixHandler;

private:
    // Shared by `startRecording` and `rollOver`. The path is noted even when the start is refused,
    // and a refusal also leaves `recording` false.
    bool startFile(const std::filesystem::path& url) {
        started.push_back(url);
        recording = acceptsStart;
        return acceptsStart;
    }
};

// Keeps the temporary and saved lists in memory and touches no files. A test can fill `temp`,
// `saved` and `kept` directly, or read the argument logs to see what the engine asked for.
class FakeRecordsManager final : public IRecordsManager {
public:
    const std::vector<Record>& tempRecords() const override { return temp; }
    const std::vector<Record>& records() const override { return saved; }
    std::filesystem::path makeTempRecordURL() const override {
        // The counter is raised before use, so the first path is "/tmp-records/1.mov" and no path
        // comes twice. It is mutable because the interface makes this method const.
        return "/tmp-records/" + std::to_string(++madeURLs) + ".mov";
    }
    // Newest first, as the real lists are.
    bool addTempRecord(const std::filesystem::path& url, std::optional<double> duration) override {
        added.emplace_back(url, duration);
        // An unknown duration appears as 0 in the list, while `added` keeps it as empty, so a test
        // can tell the two apart. The records share one default date, so their order comes from
        // inserting at the front and not from their times.
        temp.insert(temp.begin(), Record{url, Date{}, duration.value_or(0)});
        return true;
    }
    bool addDamagedTempRecord(const std::filesystem::path& url, double speedUp) override {
        damaged.emplace_back(url, speedUp);
        // Passing it on means a damaged file is found in both `damaged` and `added`, there without
        // a duration.
        return addTempRecord(url, std::nullopt);
    }
    void reload() override { ++reloads; }
    void trimTempRecords(std::size_t count) override {
        trims.push_back(count);
        // The list is newest first, so removing from the back drops the oldest: five records
        // trimmed to 2 lose the last three. These removals are not noted in `deleted`, and a trim
        // that removes nothing is still noted in `trims`.
        while (temp.size() > count) {
            temp.pop_back();
        }
    }
    Record save(const Record& record) override {
        std::erase(temp, record);
        saved.insert(saved.begin(), record);
        return record;
    }
    void deleteRecord(const std::filesystem::path& url) override {
        deleted.push_back(url);
        // Only the temporary list is searched; a saved record with this path stays.
        std::erase_if(temp, [&](const Record& record) { return record.file == url; });
        // Runs after the list has changed, and also when no record matched, so a test can act at
        // the very moment of a deletion.
        if (onDelete) {
            onDelete();
        }
    }
    std::pair<std::vector<Record>, std::size_t> index(const std::filesystem::path&) const override {
        return {};
    }
    bool isTempRecord(const std::filesystem::path&) const override { return true; }

    std::vector<Incident> incidents() const override { return kept; }

    std::vector<Record> temp;
    std::vector<Record> saved;
    std::vector<Incident> kept;
    mutable int madeURLs = 0;
    std::vector<std::pair<std::filesystem::path, std::optional<double>>> added;
    std::vector<std::pair<std::filesystem::path, double>> damaged;  // and its speed-up
    std::vector<std::size_t> trims;
    std::vector<std::filesystem::path> deleted;
    int reloads = 0;
    std::function<void()> onDelete;
};

// Describes a card through a few switches instead of a real disk. `folderThere` moves several
// answers together (folder, existence, volume, `ensureFolders`), while `writable`, `free` and
// `writeError` are set separately, so a test can have a card that is present but fails its writes.
class FakeStorage final : public IDeviceStorageProvider {
public:
    const std::filesystem::path& tempRecordsDirectory() const override { return directory; }
    const std::filesystem::path& recordsDirectory() const override { return directory; }
    std::optional<std::int64_t> freeSpace() const override { return free; }
    DeviceStorageStatistics statistics() const override { return {}; }
    std::vector<std::filesystem::path> contentsOfDirectory(
        const std::filesystem::path&) const override {
        return {};
    }
    // Removing and moving change nothing here: `free` and `sizes` stay as they are until the test
    // changes them.
    void remove(const std::filesystem::path&) override {}
    void move(const std::filesystem::path&, const std::filesystem::path&) override {}
    bool isFolder(const std::filesystem::path&) const override { return folderThere; }
    bool exists(const std::filesystem::path&) const override { return folderThere; }
    bool isWritable(const std::filesystem::path&) const override { return writable; }
    // A missing folder hides the volume whatever `volume` holds. Giving `volume` another number
    // while the folder is there looks like a different file system in the same place.
    std::optional<std::uint64_t> documentsVolume() const override {
        return folderThere ? volume : std::nullopt;
    }
    bool ensureFolders() override { return folderThere; }
    // Gives the error the test has set, 0 by default, and counts the checks so that a test can see
    // whether one was made.
    int writeCheck() const override {
        ++writeChecks;
        return writeError;
    }
    std::optional<std::int64_t> fileSize(const std::filesystem::path& file) const override {
        const auto found = sizes.find(file);
        // A size in `sizes` wins; other files get `otherFileSize`, which is empty by default, so
        // their size is then unknown.
        return found == sizes.end() ? otherFileSize : std::optional(found->second);
    }

    std::filesystem::path directory = "/tmp-records";
    std::map<std::filesystem::path, std::int64_t> sizes;
    std::optional<std::int64_t> otherFileSize;  // of the files `sizes` does not list
    bool folderThere = true;
    bool writable = true;  // where the missing folder would be made
    // 2^30, that is 1,073,741,824; an empty value stands for free space that cannot be read.
    std::optional<std::int64_t> free = std::int64_t{1} << 30;
    std::optional<std::uint64_t> volume = 1;  // the card's file system while it is there
    int writeError = 0;                       // what a write to the card fails with
    mutable int writeChecks = 0;
};

// The user flags; `hintShowed` says whether the records' gesture hint was seen.
class FakeUserSettings final : public IUserSettings {
public:
    bool isRecordTapHintShowed() const override { return hintShowed; }
    void setIsRecordTapHintShowed(bool value) override { hintShowed = value; }
    // The launch count, onboarding, focus lock and migration flags are fixed: their setters drop
    // the value, so the getters answer the same after a write.
    std::int64_t appLaunches() const override { return 1; }
    void setAppLaunches(std::int64_t) override {}
    bool isOnboardingShowed() const override { return true; }
    void setIsOnboardingShowed(bool) override {}
    bool isCameraFocusLocked() const override { return false; }
    void setIsCameraFocusLocked(bool) override {}
    bool isSettingsMigratedFromV1() const override { return true; }
    void setIsSettingsMigratedFromV1(bool) override {}
    bool isPhoneAccessOn() const override { return phoneAccessOn; }
    void setIsPhoneAccessOn(bool value) override { phoneAccessOn = value; }
    std::int64_t phoneAccessPort() const override { return 8080; }
    ImpactSensitivity impactSensitivity() const override { return impact; }
    void setImpactSensitivity(ImpactSensitivity value) override { impact = value; }
    ImpactSensitivity impact = ImpactSensitivity::medium;
    bool isParkingModeOn() const override { return parkingMode; }
    void setIsParkingModeOn(bool value) override { parkingMode = value; }
    bool isParkingWhenStillOn() const override { return parkingWhenStill; }
    void setIsParkingWhenStillOn(bool value) override { parkingWhenStill = value; }
    bool parkingMode = true;
    bool parkingWhenStill = false;
    bool hintShowed = false;
    bool phoneAccessOn = false;
};

// Only the camera's answer can be changed; microphone and location are granted throughout.
class FakePermissions final : public IPermissionsProvider {
public:
    PermissionState cameraAccess() const override { return camera; }
    PermissionState microphoneAccess() const override { return PermissionState::granted; }
    bool locationAccess() const override { return true; }
    PermissionState camera = PermissionState::granted;
};

// Keeps events and segment counts in call order; the other reports are accepted and dropped.
class FakeAnalytics final : public IAnalyticsService {
public:
    void logEvent(EventKeys key, EventAction action) override { events.emplace_back(key, action); }
    void logSegmentDelete(bool) override {}
    void logOnboardingStep(int) override {}
    void setSettingsProperties(const RecordingConfiguration&, MeasureSystem, bool) override {}
    void setSegmentCounts(std::size_t temporary, std::size_t saved) override {
        counts.emplace_back(temporary, saved);
    }
    std::vector<std::pair<EventKeys, EventAction>> events;
    std::vector<std::pair<std::size_t, std::size_t>> counts;
};

// Records what the engine reported, as one word per call.
class FakeEngineObserver final : public IRecordingEngineObserver {
public:
    void recordingStarted() override { calls.push_back("started"); }
    void recordingStopped() override { calls.push_back("stopped"); }
    void momentProtected() override { calls.push_back("protected"); }
    void impactProtected(double peakG) override {
        // The peak is written in tenths and cut, not rounded, which keeps the word free of
        // decimals: 2.5 gives "impact 25", and so does 2.59.
        calls.push_back("impact " + std::to_string(static_cast<int>(peakG * 10)));
    }
    void storageFull() override { calls.push_back("storageFull"); }
    // Worded differently from the "storageFailed" that `recordingProblem` logs, so the alert and
    // the problem stay apart in the one list.
    void storageFailed() override { calls.push_back("storageFailedAlert"); }
    void noCameraAccess() override { calls.push_back("noCameraAccess"); }
    void parkingModeChanged(bool parked) override {
        calls.push_back(parked ? "parked" : "driving");
    }
    void recordingProblem(RecordingProblem problem, bool ended) override {
        // Indexed by the enum's numeric value, so the names must stand in the order of
        // `RecordingProblem`, with one for each value. A change to that enum needs the same change
        // here.
        const char* names[] = {"cameraLost",         "noCamera",         "cannotWrite",
                               "waitingForRoom",     "storageMissing",   "writerFailed",
                               "storageNotWritable", "microphoneSilent", "storageRemoved",
                               "storageFailed"};
        // The start and the end of a problem differ by the suffix: "cameraLost" and later
        // "cameraLost(ended)".
        calls.push_back(std::string(names[static_cast<int>(problem)]) + (ended ? "(ended)" : ""));
    }
    std::vector<std::string> calls;
};

}  // namespace trovix::testing
