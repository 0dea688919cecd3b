#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Logging/ILogWriter.h"
#include "Platform/Paths/DataLocations.h"
#include "Services/FleetUpload/FleetUploader.h"

namespace trovix {

// The fleet upload both programs start: from --fleet FILE, else from fleet.conf in the settings
// folder when there is one. Registered (optional) in the container as FleetUploader for the
// screens and the phone page; none when not configured or refused, with why in the log and in
// `problem` (nothing secret in either). Recording never waits for it.
std::shared_ptr<FleetUploader> startFleetUpload(const std::optional<std::string>& file,
                                                const DataLocations& locations,
                                                IObjectsContainer& container,
                                                const std::shared_ptr<ILogWriter>& logger,
                                                std::string& problem);

}  // namespace trovix
