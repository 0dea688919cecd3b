#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Services/Incidents/Incident.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// The kept moments, one small file each ("<id>.json") in a folder beside the saved segments,
// read at construction: a file that is not an incident of ours is said once in the log and
// left alone. Each is written whole (aside, synced, renamed), so a power cut leaves the one
// before or the new one, never a part. Main thread only, like the records manager that owns it.
class IncidentStore {
public:
    static constexpr const char* kFolderName = "incidents";
    static constexpr const char* kExtension = ".json";

    // `logger` may be none (nothing is said).
    IncidentStore(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger);

    const std::filesystem::path& folder() const { return folder_; }
    // Newest moment first.
    const std::vector<Incident>& incidents() const { return incidents_; }
    const Incident* find(const std::string& id) const;

    // Writes the incident, new or replacing the one with its id; false (said) when it could
    // not be written, and the list then holds what the folder holds.
    bool put(const Incident& incident);
    void remove(const std::string& id);

    // Names each incident's segments as the lists now do (found by the start their names
    // begin with: a segment renamed for its length is the same one), marks a kept segment
    // that is in neither list gone, and an awaited one too unless `awaitedMayCome` (recording
    // still goes on). An incident left with nothing kept and nothing awaited goes: a row that
    // plays nothing is no way to the footage, and a driver who deleted all of it meant it gone.
    void follow(const std::vector<Record>& saved, const std::vector<Record>& loop,
                bool awaitedMayCome);

private:
    void load();
    void sort();
    void say(LogLevel level, const std::string& message) const;
    std::filesystem::path fileOf(const std::string& id) const;

    std::filesystem::path folder_;
    std::shared_ptr<ILogWriter> logger_;
    std::vector<Incident> incidents_;
};

}  // namespace trovix
