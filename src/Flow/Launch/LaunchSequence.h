#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Core/Logging/ILogWriter.h"
#include "Flow/Launch/RecorderOptions.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Paths/DataLocations.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {

// What the launch made and both programs keep using.
struct LaunchedServices {
    DataLocations locations;
    std::shared_ptr<DefaultsStorage> defaults;
    std::shared_ptr<EnvironmentProvider> environment;
    std::optional<std::filesystem::path> logFile;
    std::shared_ptr<ILogWriter> logger;
    std::shared_ptr<FleetUploader> fleet;  // none unless configured
    std::string fleetProblem;              // why a configured fleet upload is off
    // The documents folder asked for (--documents) was missing at launch: recording waits for
    // it (`documentsMissing`), or goes to the internal folder for this run (`documentsFallback`).
    bool documentsMissing = false;
    bool documentsFallback = false;
};

// The launch both programs share: the defaults storage, the environment, the logger, then the
// launch steps in their fixed order (version tracker, log cleaner, migration, the analytics
// platform, the shared services, the stored quality check, the launch counter), which fill
// `container`.
class LaunchSequence {
public:
    static LaunchedServices run(const RecorderOptions& options,
                                const std::vector<std::string>& arguments,
                                IObjectsContainer& container);
};

}  // namespace trovix
