/*
 * Carries the presenter's calls to the recording engine and the engine's reports back to the
 * presenter. The output is locked anew for each report, so once the presenter is gone reports are
 * dropped without effect. On the way, the focus lock is read and saved, and a start is told
 * whether to show the recording.
 */
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"

namespace trovix {

RecorderInteractor::RecorderInteractor(std::shared_ptr<IRecordingEngine> engine,
                                       std::shared_ptr<IRecordingSettings> recordingSettings,
                                       std::shared_ptr<IUserSettings> userSettings)
    : engine_(std::move(engine)),
      recordingSettings_(std::move(recordingSettings)),
      userSettings_(std::move(userSettings)) {}

void RecorderInteractor::prepareRecording() {
    // Observing comes before prepare, so that a report made during preparation is not missed.
    engine_->addObserver(weak_from_this());
    engine_->prepare();
}

void RecorderInteractor::configureView() {
    // Settings go to the engine first, because configureRenderView makes the presenter call
    // lockFocus, which then sets the focus.
    engine_->applySettings();
    const bool locked = userSettings_->isCameraFocusLocked();
    if (auto out = output()) {
        out->configureRenderView(RenderViewSettings{}, locked);
    }
}

void RecorderInteractor::lockFocus(CameraFocusMode mode) {
    // Any mode but locked clears the saved lock, so focusing by hand also decides what the next
    // configureView reads.
    userSettings_->setIsCameraFocusLocked(mode.kind == CameraFocusMode::Kind::locked);
    engine_->setFocus(mode);
}

void RecorderInteractor::recordingStarted() {
    if (auto out = output()) {
        out->didStartRecording(recordingSettings_->showRecording());
    }
}

void RecorderInteractor::recordingStopped() {
    if (auto out = output()) {
        out->didStopRecording();
    }
}

void RecorderInteractor::momentProtected() {
    if (auto out = output()) {
        out->didProtectMoment();
    }
}

void RecorderInteractor::impactProtected(double) {
    if (auto out = output()) {
        out->didKeepImpact();
    }
}

void RecorderInteractor::parkingModeChanged(bool parked) {
    if (auto out = output()) {
        out->didChangeParkingMode(parked);
    }
}

void RecorderInteractor::storageFull() {
    if (auto out = output()) {
        out->showStorageFullAlert();
    }
}

void RecorderInteractor::noCameraAccess() {
    if (auto out = output()) {
        out->showNoCameraAccessAlert();
    }
}

void RecorderInteractor::recordingProblem(RecordingProblem problem, bool recordingEnded) {
    if (auto out = output()) {
        out->showRecordingProblem(problem, recordingEnded);
    }
}

void RecorderInteractor::problemOver(RecordingProblem problem) {
    if (auto out = output()) {
        out->recordingProblemOver(problem);
    }
}

}  // namespace trovix
