#pragma once

#include <memory>
#include <string>

#include "Core/Localization/StringTable.h"
#include "Engine/IRecordingEngine.h"
#include "Platform/Dispatch/MainRunLoop.h"

namespace trovix {

// trovix-record's front end of the engine: what the engine reports goes to standard output as
// "status:" and "alert:" lines, in the application's words; the program ends when a stop it
// asked for is done, or fails when recording ends by itself and cannot go on. A stop from the
// phone page is asked for too, but it keeps the program: the page's Start records again. Main
// queue.
class HeadlessRecorder final : public IRecordingEngineObserver {
public:
    HeadlessRecorder(std::shared_ptr<IRecordingEngine> engine, std::shared_ptr<MainRunLoop> loop);

    void announceReady() const { status("Recorder__Status_ReadyToRecord"); }
    // A stop signal: the open segment is finished and registered, then the loop quits; a second
    // signal, or one while nothing records, quits at once.
    void stopRequested();
    // A press of protect (a signal or a hardware button); one that comes before the first
    // segment has started keeps that segment.
    void protectRequested();
    // The phone page's Start (true) or Stop, told just before the engine is asked.
    void phoneAsked(bool start);
    bool isRecording() const { return recording_; }
    bool stopWasRequested() const { return stopRequests_ > 0; }
    bool isStoppedFromPhone() const { return stoppedFromPhone_; }
    // Recording, once begun, is not going on and nobody asked it to stop.
    bool endedByItself() const {
        return began_ && !recording_ && !stoppedFromPhone_ && stopRequests_ == 0;
    }
    bool failed() const { return failed_; }
    void fail() {
        failed_ = true;
        loop_->quit();
    }

    void recordingStarted() override;
    void recordingStopped() override;
    void momentProtected() override;
    void impactProtected(double peakG) override;
    void parkingModeChanged(bool parked) override;
    void storageFull() override;
    void storageFailed() override;
    void noCameraAccess() override;
    // The documents folder asked for was missing at launch and the internal one is used.
    void announceFallback() const { status("Recorder__Status_StorageFallback"); }
    void recordingProblem(RecordingProblem problem, bool recordingEnded) override;

private:
    void status(const char* key) const;
    void alert(const char* titleKey, const char* messageKey) const;

    std::shared_ptr<IRecordingEngine> engine_;
    std::shared_ptr<MainRunLoop> loop_;
    std::shared_ptr<const StringTable> strings_ = StringTable::main();
    bool recording_ = false;
    bool began_ = false;
    bool stoppedFromPhone_ = false;  // from the page's Stop until the next start
    int stopRequests_ = 0;
    bool protectPending_ = false;
    bool failed_ = false;
};

}  // namespace trovix
