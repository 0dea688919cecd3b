#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/IncidentClip/IncidentClipMaker.h"

namespace trovix {

// Each incident's clip where clipFileOf puts it. It spans the moment from the incident's
// seconds before it to its seconds after, as far as the kept segments reach.
class IncidentClips final : public IIncidentClips {
public:
    // Told on the maker's thread of each clip made, with the segments it was made from.
    using Made = std::function<void(const Incident&, const IncidentClipResult&,
                                    const std::vector<Record>& sources)>;

    // `folder` is the incidents' folder.
    IncidentClips(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger,
                  Made made = nullptr);

    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override;

private:
    std::filesystem::path folder_;
    std::shared_ptr<ILogWriter> logger_;
    Made made_;
    IncidentClipMaker maker_;  // last: its thread ends before what it calls goes
};

}  // namespace trovix
