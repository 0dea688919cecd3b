#pragma once

#include <filesystem>
#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/IncidentClip/IncidentClipMaker.h"

namespace trovix {

// Each incident's clip beside its file in the incidents' folder: "<id>.mp4" and its route
// "<id>.gpx". It spans the moment from IncidentClipMaker's default seconds before it to its
// seconds after, as far as the kept segments reach. The file is named for people only when it
// leaves (PeopleNames::forClipOf), so that finding it never depends on the time zone.
class IncidentClips final : public IIncidentClips {
public:
    IncidentClips(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger);

    static std::filesystem::path clipFileOf(const std::filesystem::path& folder,
                                            const std::string& id);

    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override;

private:
    std::filesystem::path folder_;
    std::shared_ptr<ILogWriter> logger_;
    IncidentClipMaker maker_;
};

}  // namespace trovix
