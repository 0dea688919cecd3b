/*
 * Settles which fleet configuration applies, turns it into an uploader and starts it. A car
 * without a configuration ends quietly, with `problem` untouched; a failed load or creation leaves
 * its reason in one shared string, which reaches both `problem` and the log. The container must
 * already hold the storage provider, whose folders become the upload's sources.
 */
#include "Flow/Launch/FleetUploadLaunch.h"

#include "Core/Logging/LogMacros.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Incidents/IncidentStore.h"

namespace trovix {

std::shared_ptr<FleetUploader> startFleetUpload(const std::optional<std::string>& file,
                                                const DataLocations& locations,
                                                IObjectsContainer& container,
                                                const std::shared_ptr<ILogWriter>& logger,
                                                std::string& problem) {
    std::filesystem::path configFile;
    if (file) {
        configFile = *file;
    } else {
        configFile = locations.settingsDirectory() / FleetConfig::kFileName;
        std::error_code error;
        // Asked without throwing: a file whose presence cannot be determined counts as absent too.
        if (!std::filesystem::exists(configFile, error)) {
            return nullptr;  // not a fleet's car
        }
    }
    std::string error;
    const auto config = FleetConfig::load(configFile, error);
    std::shared_ptr<FleetUploader> uploader;
    if (config) {
        const auto storage = container.resolve<IDeviceStorageProvider>();
        FleetUploader::Options options;
        options.config = *config;
        options.sources = {storage->recordsDirectory() / IncidentStore::kFolderName,
                           storage->recordsDirectory(), storage->tempRecordsDirectory()};
        uploader = FleetUploader::create(std::move(options), logger, error);
    }
    // Catches both failures: without a config no uploader was made, and `error` was handed to both
    // calls.
    if (!uploader) {
        problem = "fleet upload off: " + error;
        TROVIX_LOG_ERROR(logger, "Fleet upload off: " + error);
        return nullptr;
    }
    container.registerOptional<FleetUploader>(uploader);
    uploader->start();
    return uploader;
}

}  // namespace trovix
