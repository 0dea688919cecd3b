/*
 * Adds the steps that go beyond plain forwarding: registering as the engine's observer, storing
 * the focus lock, and joining the newest incident with the time left in the open segment. Each
 * engine report takes a strong hold on the output for the length of one call and is dropped when
 * there is no output. prepareRecording has to run before any report can arrive.
 */
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"

namespace trovix {

RecorderInteractor::RecorderInteractor(std::shared_ptr<IRecordingEngine> engine,
                                       std::shared_ptr<IRecordingSettings> recordingSettings,
                                       std::shared_ptr<IUserSettings> userSettings,
                                       std::shared_ptr<const IRecordsManager> records)
    : engine_(std::move(engine)),
      recordingSettings_(std::move(recordingSettings)),
      userSettings_(std::move(userSettings)),
      records_(std::move(records)) {}

std::optional<KeptMoment> RecorderInteractor::lastKeptMoment() const {
    // Without a records manager the screen behaves as if nothing had been kept.
    if (!records_) {
        return std::nullopt;
    }
    const auto incidents = records_->incidents();
    if (incidents.empty()) {
        return std::nullopt;
    }
    KeptMoment moment{incidents.front(), std::nullopt};
    // Only the open segment's end is known ahead (and the later ones the moment's span reaches
    // into, a length each); one already finished is being saved now.
    if (const auto open = engine_->openSegment()) {
        const std::string openName = open->file.filename().string();
        for (const IncidentSegment& segment : moment.incident.segments) {
            if (segment.state == IncidentSegment::State::awaited &&
                sameSegment(segment.file, openName)) {
                // An awaited segment matching the open file gives the moment its end. With 20 s
                // left in the open segment and two later ones adding 120 s, this is 140 s and
                // laterSegments is 2. Without a match the seconds stay empty.
                moment.secondsToSegmentEnd = open->secondsLeft + open->laterSeconds;
                moment.laterSegments = open->laterKept;
            }
        }
    }
    return moment;
}

void RecorderInteractor::prepareRecording() {
    // weak_from_this needs the object to be owned by a shared_ptr already. Registering comes
    // before prepare, so reports made during preparation are heard.
    engine_->addObserver(weak_from_this());
    engine_->prepare();
}

void RecorderInteractor::configureView() {
    engine_->applySettings();
    // Read before the output is called, because the presenter answers configureRenderView with
    // lockFocus, which writes this setting.
    const bool locked = userSettings_->isCameraFocusLocked();
    if (auto out = output()) {
        out->configureRenderView(RenderViewSettings{}, locked);
    }
}

void RecorderInteractor::lockFocus(CameraFocusMode mode) {
    // Any mode other than locked, a tapped point included, is stored as unlocked.
    userSettings_->setIsCameraFocusLocked(mode.kind == CameraFocusMode::Kind::locked);
    engine_->setFocus(mode);
}

void RecorderInteractor::recordingStarted() {
    if (auto out = output()) {
        // The setting is read at each start, so a change made during a recording counts from the
        // next report of a start.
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

// The peak is not passed on; the output learns only that an impact was kept.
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

void RecorderInteractor::storageFailed() {
    if (auto out = output()) {
        out->showStorageFailedAlert();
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
