#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "Services/Incidents/Incident.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// The temporary records (the loop) and the saved records, newest first, and the files behind
// them. Main thread only.
class IRecordsManager {
public:
    virtual ~IRecordsManager() = default;

    virtual const std::vector<Record>& tempRecords() const = 0;
    virtual const std::vector<Record>& records() const = 0;
    // A provisional name for the next segment: now, duration 0, in the temporary folder.
    virtual std::filesystem::path makeTempRecordURL() const = 0;
    // Registers a finished segment as the newest of the loop, renaming its file to carry its
    // duration. A file that is not a segment, or is not there (the writer deletes a segment
    // that received no picture), is not registered (false).
    virtual bool addTempRecord(const std::filesystem::path& fileURL,
                               std::optional<double> duration) = 0;
    // Registers a segment whose writer failed (a full disk, a card pulled) with the length its
    // movie plays, times `speedUp` (the seconds of the road a second of it shows), or deletes
    // it when it plays nothing: a file cut off mid-write is never named with a length it does
    // not hold. False when not registered.
    virtual bool addDamagedTempRecord(const std::filesystem::path& fileURL, double speedUp) {
        (void)speedUp;
        return addTempRecord(fileURL, std::nullopt);
    }
    // Reads both lists again from the folders, with the repair pass the start does (a card put
    // back holds what it held, and the segment it was pulled in the middle of).
    virtual void reload() {}
    // Keeps the `count` newest temporary records and deletes the files of the rest.
    virtual void trimTempRecords(std::size_t count) = 0;
    // Moves a temporary record into the saved folder; returns the saved record.
    virtual Record save(const Record& record) = 0;
    virtual void deleteRecord(const std::filesystem::path& url) = 0;
    // The list the URL belongs to and the position of its record in it (0 when absent).
    virtual std::pair<std::vector<Record>, std::size_t> index(
        const std::filesystem::path& url) const = 0;
    virtual bool isTempRecord(const std::filesystem::path& url) const = 0;
    // The kept moments, newest first, each naming its segments as the lists do now.
    virtual std::vector<Incident> incidents() const { return {}; }
    // Where the incidents' files (and their clips) are; empty without incidents.
    virtual std::filesystem::path incidentsFolder() const { return {}; }
    // Keeps an incident, new or replacing the one with its id, its segments named as the lists
    // now name them; false when it could not be written.
    virtual bool keepIncident(const Incident& incident) {
        (void)incident;
        return false;
    }
};

}  // namespace trovix
