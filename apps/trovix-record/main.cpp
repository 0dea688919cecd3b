// trovix-record: the headless recorder. Until capture and writing exist it performs the
// launch steps that need no camera (data folders, logger, log cleaner) and reports the build.
#include <cstdio>

#include "Core/Environment/EnvironmentProvider.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/LogsCleaner.h"
#include "Platform/Paths/DataLocations.h"

int main(int argc, char** argv) {
    using namespace trovix;
    const auto locations = DataLocations::resolve(homeOverrideFromArguments(argc, argv));
    DataLocations::ensureDirectory(locations.documentsDirectory());

    EnvironmentProvider environment;
    const auto logFile = logFileURL(locations.documentsDirectory());
    const auto logger = makeLogger(environment, logFile);
    LogsCleaner(logFile).configure(nullptr);

    TROVIX_LOG_INFO(logger, environment.appName() + " " + environment.appVersion() + " started");
    std::printf("%s %s\n", environment.appName().c_str(), environment.appVersion().c_str());
    std::printf("documents: %s\n", locations.documentsDirectory().c_str());
    std::printf("settings:  %s\n", locations.settingsDirectory().c_str());
    std::printf("log file:  %s\n", logFile ? logFile->c_str() : "(none)");
    return 0;
}
