#pragma once

#include <memory>

#include "Engine/IRecordingEngine.h"
#include "Services/FleetUpload/FleetUploader.h"

namespace trovix {

// Tells the fleet upload what the engine does: whether the car is parked (the loop's segments go
// too where the fleet keeps everything), and that a moment was kept (looked for at once).
class FleetEngineWatch final : public IRecordingEngineObserver {
public:
    explicit FleetEngineWatch(std::shared_ptr<FleetUploader> uploader)
        : uploader_(std::move(uploader)) {}

    void recordingStarted() override {}
    void recordingStopped() override {}
    void momentProtected() override { uploader_->nudge(); }
    void impactProtected(double) override { uploader_->nudge(); }
    void storageFull() override {}
    void noCameraAccess() override {}
    void recordingProblem(RecordingProblem, bool) override {}
    void parkingModeChanged(bool parked) override { uploader_->setParked(parked); }

private:
    std::shared_ptr<FleetUploader> uploader_;
};

}  // namespace trovix
