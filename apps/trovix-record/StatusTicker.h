#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Engine/RecordingEngineAssembler.h"
#include "HeadlessRecorder.h"
#include "Platform/Dispatch/MainRunLoop.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/FleetUpload/FleetUploader.h"

namespace trovix {

// Prints one status line a second (segment, elapsed time, frame counters, free space, the
// incidents the fleet upload still has to send, the card's wear and a read-back that failed) and
// fails the program when recording, once begun, ended without being asked to (no picture,
// nothing writable), so that a service manager can restart it; a stop from the phone page was
// asked for, and the program waits for the page's Start. Main queue.
class StatusTicker final : public std::enable_shared_from_this<StatusTicker> {
public:
    StatusTicker(const RecordingEngineParts& parts, std::shared_ptr<HeadlessRecorder> recorder,
                 std::shared_ptr<IDeviceStorageProvider> storage,
                 std::optional<std::filesystem::path> logFile, std::shared_ptr<MainRunLoop> loop,
                 std::shared_ptr<FleetUploader> fleet = nullptr,
                 std::shared_ptr<const CardHealth> card = nullptr);

    void start();

private:
    void tick();

    std::shared_ptr<RecordingCounters> counters_;
    std::shared_ptr<Compositor> compositor_;
    std::shared_ptr<HeadlessRecorder> recorder_;
    std::shared_ptr<IDeviceStorageProvider> storage_;
    std::optional<std::filesystem::path> logFile_;
    std::shared_ptr<MainRunLoop> loop_;
    std::shared_ptr<FleetUploader> fleet_;
    std::shared_ptr<const CardHealth> card_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace trovix
