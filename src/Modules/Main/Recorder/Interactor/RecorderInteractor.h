/*
 * Sits between two interfaces: the presenter's requests come in through RecorderInteractorInput,
 * and the engine's reports come in through IRecordingEngineObserver and leave through the output.
 * Requests that need nothing more than the engine are forwarded inline; those that also touch
 * settings or records are in the source file. The object has to be owned by a shared_ptr, since it
 * registers itself with the engine through a weak pointer.
 */
#pragma once

#include <memory>

#include "Engine/IRecordingEngine.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractorIO.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

// The recorder screen's client of the recording engine: passes the screen's requests on, keeps
// the focus lock the driver chose, and turns what the engine reports into what the presenter
// shows.
class RecorderInteractor final : public RecorderInteractorInput,
                                 public IRecordingEngineObserver,
                                 public std::enable_shared_from_this<RecorderInteractor> {
public:
    // The engine and both settings are used without a null check, so they must be given. Only
    // `records` may be null, and then lastKeptMoment has nothing to tell.
    RecorderInteractor(std::shared_ptr<IRecordingEngine> engine,
                       std::shared_ptr<IRecordingSettings> recordingSettings,
                       std::shared_ptr<IUserSettings> userSettings,
                       std::shared_ptr<const IRecordsManager> records = nullptr);

    // Set this before prepareRecording: reports that come while there is no output are lost, not
    // queued.
    void setOutput(std::weak_ptr<RecorderInteractorOutput> output) { output_ = std::move(output); }

    // RecorderInteractorInput
    void prepareRecording() override;
    void checkCameraAccess() override { engine_->checkCameraAccess(); }
    void startCamera() override { engine_->startCamera(); }
    void stopCamera() override { engine_->stopCamera(); }
    void configureView() override;
    void startRecording() override { engine_->startRecording(); }
    void stopRecording() override { engine_->stopRecording(); }
    void protectMoment() override { engine_->protectMoment(); }
    void setDrawableSize(Size size) override { engine_->setDrawableSize(size); }
    void setCameraOrientation(CameraOrientation orientation) override {
        engine_->setCameraOrientation(orientation);
    }
    // Not a plain forward, because the lock is also written to the user settings.
    void lockFocus(CameraFocusMode mode) override;
    void draw(RenderCanvas canvas) override { engine_->draw(std::move(canvas)); }
    std::optional<KeptMoment> lastKeptMoment() const override;

    // IRecordingEngineObserver
    void recordingStarted() override;
    void recordingStopped() override;
    void momentProtected() override;
    void impactProtected(double peakG) override;
    void parkingModeChanged(bool parked) override;
    void storageFull() override;
    void storageFailed() override;
    void noCameraAccess() override;
    void recordingProblem(RecordingProblem problem, bool recordingEnded) override;
    void problemOver(RecordingProblem problem) override;

private:
    // Callers test the result: it is null before setOutput and after the output is destroyed. The
    // strong pointer keeps the output alive during the call.
    std::shared_ptr<RecorderInteractorOutput> output() const { return output_.lock(); }

    // Weak, so the interactor does not keep its output alive.
    std::weak_ptr<RecorderInteractorOutput> output_;
    std::shared_ptr<IRecordingEngine> engine_;
    std::shared_ptr<IRecordingSettings> recordingSettings_;
    std::shared_ptr<IUserSettings> userSettings_;
    std::shared_ptr<const IRecordsManager> records_;
};

}  // namespace trovix
