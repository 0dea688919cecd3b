/*
 * Stands in for the recorder's collaborators in tests: nothing here touches a camera, the disk or
 * the network. A test sets public fields to choose the answers, runs the code under test, then
 * reads the same fields to see which calls arrived and with which values. A stop takes two steps:
 * stopping only stores the completion, and the test later delivers it with finishStop, so it
 * decides what happens in between. The record lists live in memory and are kept newest first.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"

namespace trovix::testing {

class FakeRecordingUseCase final : public IRecordingUseCase {
public:
    void setValidator(std::weak_ptr<ISegmentValidator> value) override { validator = value; }
    void start() override { calls.push_back("start"); }
    void startCamera() override { calls.push_back("startCamera"); }
    void stopCamera() override { calls.push_back("stopCamera"); }
    void configureCamera(const VideoConfiguration& configuration) override {
        configured = configuration;
    }
    void setFocus(CameraFocusMode mode) override { focus = mode; }
    // Both ends of the range count: from 10 to 20 returns points at 10 and 20 but not at 21. The
    // order of trackPoints is kept, and a range whose start is after its end gives an empty list.
    std::vector<TrackPoint> track(Date from, Date to) override {
        std::vector<TrackPoint> points;
        for (const auto& point : trackPoints) {
            if (point.time >= from && point.time <= to) {
                points.push_back(point);
            }
        }
        return points;
    }
    std::vector<TrackPoint> trackPoints;
    void setCameraOrientation(CameraOrientation value) override { orientation = value; }
    void setDrawableSize(Size size) override { drawableSize = size; }
    void draw(RenderCanvas) override { ++draws; }
    bool isRecording() const override { return recording; }
    // The path is noted even when the start is refused, so started lists attempts, not successes.
    // With acceptsStart false, the fake is not recording afterwards, whatever it did before.
    bool startRecording(const std::filesystem::path& url) override {
        started.push_back(url);
        recording = acceptsStart;
        return acceptsStart;
    }
    // Recording ends at once, but the completion waits for finishStop. Just one is held: a second
    // stop before that replaces the first completion, which then never runs.
    void stopRecording(StopCompletion completion) override {
        recording = false;
        pendingStop = std::move(completion);
    }
    // False has three causes. When idle, nothing changes and the completion is dropped; without a
    // next path, the recording just stops; with one, the new start may be refused. In the last two
    // cases the completion is pending all the same, so a caller must not take false to mean that
    // no stop is coming.
    bool rollOver(const std::optional<std::filesystem::path>& next,
                  StopCompletion completion) override {
        if (!recording) {
            return false;
        }
        stopRecording(std::move(completion));
        return next && startRecording(*next);
    }
    std::optional<double> segmentElapsed() const override { return elapsed; }
    std::uint64_t framesReceived() const override { return frames; }
    void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) override {
        faultHandler = std::move(handler);
    }
    // Delivers the pending stop as the writer would, on the main thread.
    void finishStop(const std::filesystem::path& file, double duration) {
        // Needs a stop to be pending, as the completion is called unchecked. It is taken out of
        // the field first, because it may itself stop a recording again: clearing the field after
        // the call would lose the new completion.
        auto completion = std::move(pendingStop);
        pendingStop = nullptr;
        completion(file, duration);
    }

    std::weak_ptr<ISegmentValidator> validator;
    std::vector<std::string> calls;
    std::optional<VideoConfiguration> configured;
    std::optional<CameraFocusMode> focus;
    std::optional<CameraOrientation> orientation;
    Size drawableSize;
    int draws = 0;
    bool recording = false;
    bool acceptsStart = true;
    std::vector<std::filesystem::path> started;
    StopCompletion pendingStop;
    std::optional<double> elapsed;
    std::uint64_t frames = 0;
    std::function<void(const CaptureFault&)> faultHandler;
};

class FakeRecordsManager final : public IRecordsManager {
public:
    const std::vector<Record>& tempRecords() const override { return temp; }
    const std::vector<Record>& records() const override { return saved; }
    // Numbers the paths from 1, so the first is /tmp-records/1.mov and no two calls give the same
    // one. The counter is mutable because the interface makes this method const.
    std::filesystem::path makeTempRecordURL() const override {
        return "/tmp-records/" + std::to_string(++madeURLs) + ".mov";
    }
    // Newest first, as the real lists are.
    bool addTempRecord(const std::filesystem::path& url, std::optional<double> duration) override {
        // The call is logged with the duration as given, while the record gets 0 for a missing
        // one. A test that must tell unknown from zero has to look at added.
        added.emplace_back(url, duration);
        temp.insert(temp.begin(), Record{url, Date{}, duration.value_or(0)});
        return true;
    }
    void trimTempRecords(std::size_t count) override {
        trims.push_back(count);
        // Drops from the back, where the oldest are: with 3 records and a count of 1, two go.
        // These removals neither appear in deleted nor run onDelete.
        while (temp.size() > count) {
            temp.pop_back();
        }
    }
    Record save(const Record& record) override {
        std::erase(temp, record);
        saved.insert(saved.begin(), record);
        return record;
    }
    // Searches the temporary list alone; a saved record with this path stays. The path is logged
    // and onDelete runs even if nothing matched. The callback comes last, so it sees the list
    // without the record.
    void deleteRecord(const std::filesystem::path& url) override {
        deleted.push_back(url);
        std::erase_if(temp, [&](const Record& record) { return record.file == url; });
        if (onDelete) {
            onDelete();
        }
    }
    std::pair<std::vector<Record>, std::size_t> index(const std::filesystem::path&) const override {
        return {};
    }
    bool isTempRecord(const std::filesystem::path&) const override { return true; }

    std::vector<Record> temp;
    std::vector<Record> saved;
    mutable int madeURLs = 0;
    std::vector<std::pair<std::filesystem::path, std::optional<double>>> added;
    std::vector<std::size_t> trims;
    std::vector<std::filesystem::path> deleted;
    std::function<void()> onDelete;
};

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
    void remove(const std::filesystem::path&) override {}
    void move(const std::filesystem::path&, const std::filesystem::path&) override {}

    // Temporary and saved records share this one directory, so a path does not show which kind it
    // is.
    std::filesystem::path directory = "/tmp-records";
    // 1 GiB unless a test changes it; an empty value makes freeSpace report no figure.
    std::optional<std::int64_t> free = std::int64_t{1} << 30;
};

class FakePermissions final : public IPermissionsProvider {
public:
    PermissionState cameraAccess() const override { return camera; }
    PermissionState microphoneAccess() const override { return PermissionState::granted; }
    bool locationAccess() const override { return true; }
    // The one permission a test can change; microphone and location are granted throughout.
    PermissionState camera = PermissionState::granted;
};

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

// Records what the interactor reported, as one word per call.
class FakeInteractorOutput final : public RecorderInteractorOutput {
public:
    void configureRenderView(const RenderViewSettings& settings, bool locked) override {
        renderViewSettings = settings;
        calls.push_back(locked ? "configure(locked)" : "configure(unlocked)");
    }
    void didStartRecording(bool showRecording) override {
        calls.push_back(showRecording ? "didStart(show)" : "didStart(hide)");
    }
    void didStopRecording() override { calls.push_back("didStop"); }
    void didProtectMoment() override { calls.push_back("protected"); }
    void showStorageFullAlert() override { calls.push_back("storageFull"); }
    void showNoCameraAccessAlert() override { calls.push_back("noCameraAccess"); }
    void showRecordingProblem(RecordingProblem problem, bool ended) override {
        const char* names[] = {"cameraLost", "noCamera", "cannotWrite"};
        calls.push_back(std::string(names[static_cast<int>(problem)]) + (ended ? "(ended)" : ""));
    }
    std::vector<std::string> calls;
    RenderViewSettings renderViewSettings;
};

}  // namespace trovix::testing
