#pragma once

#include <atomic>
#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractorIO.h"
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
    };

    RecorderInteractor(std::shared_ptr<IRecordingUseCase> useCase, Services services);
    ~RecorderInteractor() override;

    void setOutput(std::weak_ptr<RecorderInteractorOutput> output) { output_ = std::move(output); }

    void prepareRecording() override;
    void checkCameraAccess() override;
    void startCamera() override { useCase_->startCamera(); }
    void stopCamera() override { useCase_->stopCamera(); }
    void configureView() override;
    void startRecording() override;
    void stopRecording() override;
    void setDrawableSize(Size size) override;
    void setCameraOrientation(CameraOrientation orientation) override;
    void lockFocus(CameraFocusMode mode) override;
    void draw(RenderCanvas canvas) override { useCase_->draw(std::move(canvas)); }

    // Recording queue.
    void validateSegmentDuration(double elapsed) override;

private:
    void registerSegment(const std::filesystem::path& file, std::optional<double> duration);
    void segmentFinished(const std::filesystem::path& file, std::optional<double> duration);
    std::shared_ptr<RecorderInteractorOutput> output() const { return output_.lock(); }

    void finishStoppedRecording();

    std::weak_ptr<RecorderInteractorOutput> output_;
    std::shared_ptr<IRecordingUseCase> useCase_;
    Services services_;
    // Between the segment clock's stop (recording queue) and the next segment's start (main
    // thread) the writer records nothing; a user's stop in that window is kept here and
    // honoured when the finished segment is registered, instead of being lost.
    std::atomic<bool> handingOver_{false};
    bool stopAfterHandover_ = false;  // main thread
};

}  // namespace trovix
