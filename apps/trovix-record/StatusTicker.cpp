#include "StatusTicker.h"

#include <cstdio>
#include <string>

#include "Core/Localization/StringTable.h"
#include "Services/FleetUpload/FleetText.h"

namespace trovix {

StatusTicker::StatusTicker(const RecordingEngineParts& parts,
                           std::shared_ptr<HeadlessRecorder> recorder,
                           std::shared_ptr<IDeviceStorageProvider> storage,
                           std::optional<std::filesystem::path> logFile,
                           std::shared_ptr<MainRunLoop> loop, std::shared_ptr<FleetUploader> fleet,
                           std::shared_ptr<const CardHealth> card)
    : counters_(parts.counters),
      compositor_(parts.compositor),
      recorder_(std::move(recorder)),
      storage_(std::move(storage)),
      logFile_(std::move(logFile)),
      loop_(std::move(loop)),
      fleet_(std::move(fleet)),
      card_(std::move(card)) {}

void StatusTicker::start() {
    std::weak_ptr<StatusTicker> weakSelf = weak_from_this();
    loop_->asyncAfter(1.0, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->tick();
        }
    });
}

void StatusTicker::tick() {
    std::filesystem::path file;
    {
        std::lock_guard lock(counters_->fileMutex);
        file = counters_->currentFile;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const auto free = storage_->freeSpace();
    std::string fleet;
    if (fleet_) {
        const FleetUploadStatus status = fleet_->status();
        const auto strings = StringTable::main();
        fleet = " | " + fleetStateText(status, *strings);
        if (const std::string waiting =
                fleetWaitingText(status.incidentsWaiting, status.bytesWaiting, *strings);
            !waiting.empty()) {
            fleet += ": " + waiting;
        }
    }
    std::string card;
    if (card_) {
        const CardHealthStatus status = card_->status();
        if (status.wear && status.wear->capacity > 0) {
            char wear[48];
            std::snprintf(wear, sizeof wear, " | card wear %.2f %%", status.wear->wearPercent);
            card = wear;
        }
        // A card that returned other data than it was given is said on every line from then.
        if (status.lastCheck && status.lastCheck->outcome != ReadBackResult::Outcome::passed) {
            card += " | " + StringTable::main()->localized(status.lastCheck->outcome ==
                                                                   ReadBackResult::Outcome::mismatch
                                                               ? "Settings__Card_CheckMismatch"
                                                               : "Settings__Card_CheckUnreadable");
        }
    }
    std::printf(
        "segment %llu %s | %02d:%02d | frames captured %llu, composed %llu, written %llu, "
        "dropped %llu | free %s%s%s%s\n",
        static_cast<unsigned long long>(counters_->segments.load()),
        file.empty() ? "-" : file.filename().c_str(), static_cast<int>(elapsed) / 60,
        static_cast<int>(elapsed) % 60, static_cast<unsigned long long>(counters_->captured.load()),
        static_cast<unsigned long long>(counters_->composed.load()),
        static_cast<unsigned long long>(counters_->written.load()),
        static_cast<unsigned long long>(compositor_->framesDropped()),
        free ? (std::to_string(*free / (1024 * 1024)) + " MiB").c_str() : "unknown", fleet.c_str(),
        card.c_str(), recorder_->isStoppedFromPhone() ? " | stopped from the phone" : "");
    std::fflush(stdout);
    if (recorder_->endedByItself()) {
        std::printf("recording cannot go on: see %s\n", logFile_ ? logFile_->c_str() : "the log");
        std::fflush(stdout);
        recorder_->fail();
        return;
    }
    start();
}

}  // namespace trovix
