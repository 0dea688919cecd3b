#pragma once

#include <atomic>
#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractorIO.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

// Starts and stops recording after the camera-access and free-space checks, chains segments
// (it is the use case's segment validator), registers finished segments and keeps the loop
// at its size, and passes view requests down to the use case.
class RecorderInteractor final : public RecorderInteractorInput,
                                 public ISegmentValidator,
                                 public std::enable_shared_from_this<RecorderInteractor> {
public:
    struct Services {
        std::shared_ptr<IRecordsManager> recordsManager;
        std::shared_ptr<IDeviceStorageProvider> storageProvider;
        std::shared_ptr<IRecordingSettings> recordingSettings;
        std::shared_ptr<IUserSettings> userSettings;
        std::shared_ptr<IPermissionsProvider> permissionsProvider;
        std::shared_ptr<IAnalyticsService> analytics;
        std::shared_ptr<ILogWriter> logger;
        // Drives the capture watchdog (one check a second); none, no watchdog.
        std::shared_ptr<IMainQueue> mainQueue;
    };

    // Watchdog: checks a second apart.
    static constexpr int kSilentChecksBeforeLost = 3;  // a camera silent this long is lost
    static constexpr int kChecksBetweenRetries = 3;    // a lost camera is reopened this often
    static constexpr int kChecksForFirstFrame = 5;     // the first frame must come this soon
    static constexpr double kSegmentOverrun = 1.0;     // seconds past the length, no frames

    RecorderInteractor(std::shared_ptr<IRecordingUseCase> useCase, Services services);
    ~RecorderInteractor() override;

    void setOutput(std::weak_ptr<RecorderInteractorOutput> output) { output_ = std::move(output); }

    void prepareRecording() override;
    void checkCameraAccess() override;
    void startCamera() override;
    void stopCamera() override;
    void configureView() override;
    void startRecording() override;
    void stopRecording() override;
    void protectMoment() override;
    void setDrawableSize(Size size) override;
    void setCameraOrientation(CameraOrientation orientation) override;
    void lockFocus(CameraFocusMode mode) override;
    void draw(RenderCanvas canvas) override { useCase_->draw(std::move(canvas)); }

    // Recording queue.
    void validateSegmentDuration(double elapsed) override;

private:
    void registerSegment(const std::filesystem::path& file, std::optional<double> duration);
    std::shared_ptr<RecorderInteractorOutput> output() const { return output_.lock(); }

    void finishStoppedRecording();
    // Ends the open segment; with `next`, the next one starts in the same step.
    void rollOver(bool startNext);
    // Deletes the oldest temporary segments while free space is under the reserve (the minimum
    // plus one more segment at the current bit rate). False only when, with no temporary segment
    // left to give, the storage is full: then recording must stop.
    bool makeRoomForNextSegment();
    void keep(const Record& record, const char* which);
    void writeTrack(const Record& segment);
    std::int64_t storageReserve() const;
    void segmentFinished(const std::filesystem::path& file, std::optional<double> duration,
                         bool nextStarted);
    void captureFault(const CaptureFault& fault);
    void cameraLost(const std::string& reason);
    void scheduleCheck();
    void checkCapture();

    std::weak_ptr<RecorderInteractorOutput> output_;
    std::shared_ptr<IRecordingUseCase> useCase_;
    Services services_;

    // Capture watchdog, main thread.
    bool cameraRunning_ = false;
    bool cameraIsLost_ = false;
    bool resumeWhenCameraReturns_ = false;  // recording was interrupted by the lost camera
    std::optional<std::filesystem::path> currentSegment_;    // the one being written
    std::optional<std::filesystem::path> lastFinished_;      // the one before, in the loop
    std::optional<std::filesystem::path> protectedSegment_;  // kept once it is finished
    std::uint64_t framesAtLastCheck_ = 0;
    int silentChecks_ = 0;
    int checksUntilRetry_ = 0;
    std::optional<int> checksUntilFirstFrame_;  // while a recording waits for its first frame
    std::uint64_t checkGeneration_ = 0;         // a stopped camera's pending checks do nothing
};

}  // namespace trovix
