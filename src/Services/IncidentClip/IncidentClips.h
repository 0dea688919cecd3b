#pragma once

#include <filesystem>
#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/IncidentClip/IncidentClipMaker.h"

namespace trovix {

// Each incident's clip where clipFileOf puts it. It spans the moment from IncidentClipMaker's
// default seconds before it to its seconds after, as far as the kept segments reach.
class IncidentClips final : public IIncidentClips {
public:
    IncidentClips(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger);

    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override;

private:
    std::filesystem::path folder_;
    std::shared_ptr<ILogWriter> logger_;
    IncidentClipMaker maker_;
};

}  // namespace trovix
