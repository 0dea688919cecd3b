#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Storage/IVolumeSpace.h"
#include "Services/CardHealth/CardWear.h"
#include "Services/CardHealth/ReadBackCheck.h"

namespace trovix {

// What is shown of the card the documents are on.
struct CardHealthStatus {
    std::optional<CardWearEstimate> wear;  // none until the card is known
    std::optional<ReadBackResult> lastCheck;
};

// The card the segments are written to: the bytes written to it against its rated endurance,
// and now and then a finished segment read back from it. Works on a queue of its own at
// background priority, never on the recording queue nor the main one.
class CardHealth {
public:
    static constexpr const char* kLedgerFileName = "card-wear.json";
    // Written in the saved segments' folder of a volume that has no UUID of its own.
    static constexpr const char* kIdFileName = "card-id";
    // One segment in this many is read back: enough to catch a card going bad within the
    // hour, little enough for the reading not to compete with the recording.
    static constexpr int kCheckEverySegments = 10;

    struct Setup {
        std::filesystem::path documentsDirectory;
        std::filesystem::path savedFolder;  // where the id file goes
        std::vector<std::filesystem::path> segmentFolders;
        std::filesystem::path journal;  // the segment chain
        std::filesystem::path ledger;   // on the internal disk, beside the settings
        std::shared_ptr<const IVolumeSpace> volume;
        std::shared_ptr<const IWallClock> clock;
        std::function<double()> endurance;  // full writes; none: the cautious default
        std::shared_ptr<ILogWriter> log;
        // A read-back that did not pass; called on the card queue.
        std::function<void(const ReadBackResult&)> onProblem;
        // Whether this process still has a file open for writing; none: /proc/self/fd says.
        ReadBackCheck::IsOpen isOpen;
    };
    explicit CardHealth(Setup setup);
    ~CardHealth();

    // A segment of `size` bytes is in the chain: it was written to the card. Any thread.
    void segmentWritten(std::int64_t size);
    // The card's rated endurance changed (full writes): its wear is told again. Any thread.
    void setEndurance(double writes);
    // Reads a segment back now, whatever the count (tests; a check asked for).
    void checkNow();
    CardHealthStatus status() const;
    // Returns once everything posted so far is done.
    void waitUntilDone();
    // Keeps the count now, whenever it was last kept (a program about to end).
    void flush();

    // Whether this process holds `file` open for writing.
    static bool isOpenForWriting(const std::filesystem::path& file);

private:
    // The card's UUID, else the one written on it. Card queue.
    std::string identify();
    std::int64_t capacity() const;
    void check();
    void refresh(const std::string& uuid, std::int64_t capacity);

    Setup setup_;
    CardWear wear_;  // card queue
    ReadBackCheck readBack_;
    int segmentsSinceCheck_ = 0;
    std::atomic<double> endurance_{0};  // once set (not 0), instead of the setup's
    mutable std::mutex mutex_;
    CardHealthStatus status_;  // guarded by mutex_
    SerialQueue queue_;
};

}  // namespace trovix
