#pragma once

#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Media/IMovieDurationReader.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/RecordsManager/LoopJournal.h"

namespace trovix {

// Loads both lists at construction, repairing segments cut off before their duration was put
// in their name (a crash or power loss while recording): such a file is renamed from the
// movie's own duration, or deleted when it holds no playable movie. The loop keeps the order
// its segments were recorded in, across restarts too (its journal). The kept moments lie
// beside the saved segments and follow them: renamed by the repair, deleted, or left in the
// loop by a recording that ended before they were saved (they are saved then).
class RecordsManager final : public IRecordsManager {
public:
    RecordsManager(std::shared_ptr<IDeviceStorageProvider> storage,
                   std::shared_ptr<const IMovieDurationReader> durations,
                   std::shared_ptr<const IWallClock> clock,
                   std::shared_ptr<ILogWriter> logger = nullptr);

    const std::vector<Record>& tempRecords() const override { return tempRecords_; }
    const std::vector<Record>& records() const override { return records_; }
    std::filesystem::path makeTempRecordURL() const override;
    bool addTempRecord(const std::filesystem::path& fileURL,
                       std::optional<double> duration) override;
    bool addDamagedTempRecord(const std::filesystem::path& fileURL, double speedUp) override;
    void reload() override;
    void trimTempRecords(std::size_t count) override;
    Record save(const Record& record) override;
    void deleteRecord(const std::filesystem::path& url) override;
    std::pair<std::vector<Record>, std::size_t> index(
        const std::filesystem::path& url) const override;
    bool isTempRecord(const std::filesystem::path& url) const override;
    std::vector<Incident> incidents() const override { return incidents_.incidents(); }
    std::filesystem::path incidentsFolder() const override { return incidents_.folder(); }
    bool keepIncident(const Incident& incident) override;

private:
    // A segment's track file, when it has one.
    void removeTrack(const std::filesystem::path& segment);
    enum class Placement { first, byStart };

    std::vector<Record> load(const std::filesystem::path& directory);
    // Both lists from their folders, repaired, and the incidents following them.
    void loadLists();
    Record add(const Record& record, std::vector<Record>& list,
               const std::filesystem::path& directory, Placement placement);

    std::shared_ptr<IDeviceStorageProvider> storage_;
    std::shared_ptr<const IMovieDurationReader> durations_;
    std::shared_ptr<const IWallClock> clock_;
    // Rewrites the journal from the loop unless it already reads `current`.
    void rewriteJournal(const std::vector<std::string>& current);
    // Saves the loop's segments an incident still awaits: their recording ended before they
    // were kept (a power cut, a crash).
    void keepAwaitedSegments();

    std::shared_ptr<ILogWriter> logger_;
    LoopJournal journal_;
    std::vector<Record> tempRecords_;
    std::vector<Record> records_;
    IncidentStore incidents_;
    // While a recording may still finish an incident's segments (anything after the start).
    bool started_ = false;
};

}  // namespace trovix
