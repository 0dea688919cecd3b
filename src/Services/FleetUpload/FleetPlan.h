#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/FleetUpload/FleetLedger.h"
#include "Services/Incidents/Incident.h"

namespace trovix {

// One file and the object it becomes.
struct FleetObject {
    std::filesystem::path file;
    std::string key;
    std::int64_t size = 0;
};

// What goes together: an incident's clip, route and manifest and then its event object (last,
// so that an event in the bucket means its files are there), or one segment and its route.
struct FleetWork {
    enum class Kind { incident, savedSegment, temporarySegment };
    Kind kind = Kind::incident;
    std::string mark;        // the ledger's, once all of it is in
    std::string incidentId;  // incidents
    std::vector<FleetObject> files;
    std::string eventKey;  // incidents: the event object, made from eventBody
    std::string eventBody;

    std::int64_t bytes() const;
};

// What is still to leave the car, in the order it goes: incidents newest first, then the saved
// segments newest first, then (when asked for) the loop's finished segments newest first.
// Made from the folders and the ledger each time, so it is never out of step with either.
struct FleetPlan {
    struct Sources {
        std::filesystem::path incidentsFolder;
        std::filesystem::path savedFolder;
        std::filesystem::path temporaryFolder;
    };

    std::vector<FleetWork> work;
    int incidentsWaiting = 0;       // not yet in the bucket, ready or not
    std::int64_t bytesWaiting = 0;  // of those incidents' files

    // `temporaries`: the loop's segments go too (the car is parked and the fleet keeps all).
    // An incident goes once it awaits no segment and its clip is made; its manifest is waited
    // for `manifestGraceSeconds` after the clip (no manifest comes where no key signs).
    static FleetPlan make(const Sources& sources, const std::string& vehicle,
                          const FleetLedger& ledger, bool temporaries,
                          double manifestGraceSeconds = 120);

    // "VEHICLE/YYYY/MM/DD/NAME", the date the moment's local one, as its name says it.
    static std::string objectKey(const std::string& vehicle, Date moment, const std::string& name);
    // The event object an office tool indexes: {id, vehicle, reason, time, lat, lon, speed,
    // peakG, files}; what is unknown is null.
    static std::string eventJson(const Incident& incident, const std::string& vehicle,
                                 const std::vector<std::string>& keys);
};

}  // namespace trovix
