#pragma once

#include <filesystem>
#include <vector>

#include "Services/Incidents/Incident.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// The clips of kept moments, as the recording engine asks for them.
class IIncidentClips {
public:
    virtual ~IIncidentClips() = default;

    // An incident's clip, in a folder of the clips inside the incidents' `folder`:
    // "clips/<id>.mp4", with what goes beside it (its route "<id>.gpx", its manifest
    // "<id>.mp4.json"), apart from the incidents' own files. Named for people only when it
    // leaves (PeopleNames::forClipOf), so that finding it never depends on the time zone.
    static constexpr const char* kClipsFolderName = "clips";
    static std::filesystem::path clipFileOf(const std::filesystem::path& folder,
                                            const std::string& id) {
        return folder / kClipsFolderName / (id + ".mp4");
    }

    // Makes the incident's one clip, from `segments` (its kept ones), in the background; the
    // outcome is said in the log. A clip made before for it is replaced only by a whole one.
    virtual void clipIncident(const Incident& incident, const std::vector<Record>& segments) = 0;
};

}  // namespace trovix
