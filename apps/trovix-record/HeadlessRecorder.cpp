#include "HeadlessRecorder.h"

#include <cstdio>
#include <utility>

#include "Engine/RecordingStatusText.h"

namespace trovix {

HeadlessRecorder::HeadlessRecorder(std::shared_ptr<IRecordingEngine> engine,
                                   std::shared_ptr<MainRunLoop> loop)
    : engine_(std::move(engine)), loop_(std::move(loop)) {}

void HeadlessRecorder::status(const char* key) const {
    std::printf("status: %s\n", strings_->localized(key).c_str());
    std::fflush(stdout);
}

void HeadlessRecorder::alert(const char* titleKey, const char* messageKey) const {
    std::printf("alert: %s — %s\n", strings_->localized(titleKey).c_str(),
                strings_->localized(messageKey).c_str());
    std::fflush(stdout);
}

void HeadlessRecorder::stopRequested() {
    if (++stopRequests_ > 1 || !recording_) {
        loop_->quit();
        return;
    }
    std::printf("stopping: finishing the open segment\n");
    std::fflush(stdout);
    engine_->stopRecording();
}

void HeadlessRecorder::phoneAsked(bool start) {
    // A stop asked while nothing records changes nothing, and the engine says nothing of it.
    if (!start && recording_) {
        stoppedFromPhone_ = true;
    }
}

void HeadlessRecorder::protectRequested() {
    if (engine_->isRecording()) {
        engine_->protectMoment();
    } else if (!began_) {
        // Only the first start is waited for: after a stop from the phone nothing records,
        // and a press then keeps nothing, as the screen's Protect does while stopped.
        protectPending_ = true;
    }
}

void HeadlessRecorder::recordingStarted() {
    recording_ = true;
    began_ = true;
    stoppedFromPhone_ = false;
    status("Recorder__Status_Recording");
    if (std::exchange(protectPending_, false)) {
        engine_->protectMoment();
    }
}

void HeadlessRecorder::recordingStopped() {
    recording_ = false;
    status(stoppedFromPhone_ && stopRequests_ == 0 ? "Recorder__Status_StoppedFromPhone"
                                                   : "Recorder__Status_RecordingStopped");
    if (stopRequests_ > 0) {
        loop_->quit();
    }
}

void HeadlessRecorder::momentProtected() {
    status("Recorder__Status_Protected");
}

void HeadlessRecorder::impactProtected(double) {
    status("Recorder__Status_Impact");
}

void HeadlessRecorder::parkingModeChanged(bool parked) {
    if (parked || recording_) {
        status(parked ? "Recorder__Status_Parking" : "Recorder__Status_Recording");
    }
}

void HeadlessRecorder::storageFull() {
    alert("Alert__StorageFull_Title", "Alert__StorageFull_Message");
}

void HeadlessRecorder::storageFailed() {
    alert("Alert__StorageFailed_Title", "Alert__StorageFailed_Message");
}

void HeadlessRecorder::noCameraAccess() {
    alert("Alert__NoCameraAccess_Title", "Alert__NoCameraAccess_Message");
}

void HeadlessRecorder::recordingProblem(RecordingProblem problem, bool recordingEnded) {
    status(statusKey(problem));
    if (recordingEnded) {
        fail();
    }
}

}  // namespace trovix
