#include "Flow/Launch/LaunchSequence.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/LogsCleaner.h"
#include "Flow/Launch/DependenciesAssembly.h"
#include "Flow/Launch/FleetUploadLaunch.h"
#include "Flow/Launch/LocationChoice.h"
#include "Flow/Launch/StoredQualityCheck.h"
#include "Platform/Bundle/MainBundle.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Platform/Media/MediaThreads.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Utils/SettingsMigration/AppVersionTracker.h"
#include "Utils/SettingsMigration/LaunchCounter.h"
#include "Utils/SettingsMigration/LaunchMigration.h"

namespace trovix {
namespace {

// Starts the usage-analytics platform; its configure call is its only action.
class FirebaseLunch final : public ILaunchConfigurable {
public:
    explicit FirebaseLunch(std::shared_ptr<IAnalyticsPlatform> platform)
        : platform_(std::move(platform)) {}
    void configure(const LaunchOptions*) override { platform_->configure(); }

private:
    std::shared_ptr<IAnalyticsPlatform> platform_;
};

}  // namespace

LaunchedServices LaunchSequence::run(const RecorderOptions& options,
                                     const std::vector<std::string>& arguments,
                                     IObjectsContainer& container) {
    auto locations = DataLocations::resolve(options.home);
    DataLocations::ensureDirectory(locations.logDirectory());
    DataLocations::ensureDirectory(locations.settingsDirectory());
    // --segment-seconds wins over the stored length for this run and is never stored.
    PlistValue::Dictionary argumentLayer;
    if (options.segmentSeconds) {
        argumentLayer.emplace(DefaultsStorage::keyText(DefaultsStorage::Keys::segmentLength),
                              PlistValue(*options.segmentSeconds));
    }
    auto domain = std::make_shared<PlistDefaultsDomain>(
        locations.settingsDirectory() / PlistDefaultsDomain::kFileName, std::move(argumentLayer));
    auto defaults = std::make_shared<DefaultsStorage>(domain, IDeviceConfig::recordingDefaults());
    // The videos' folder: the command line's for this run, else the driver's stored choice.
    bool documentsMissing = false;
    bool documentsFallback = false;
    const std::optional<std::string> documentsChoice =
        options.documents ? options.documents : defaults->documentsFolder();
    const bool fallbackChosen =
        options.documents ? options.documentsFallback : defaults->isStorageFallbackOn();
    if (documentsChoice && !documentsChoice->empty()) {
        const std::filesystem::path asked = *documentsChoice;
        if (DataLocations::canUseDocumentsFolder(asked) && DataLocations::ensureDirectory(asked)) {
            locations = locations.withDocuments(asked);
        } else if (fallbackChosen) {
            documentsFallback = true;  // the internal folder, for this run
        } else {
            // Nothing is made there: the folders appear once the card is back.
            documentsMissing = true;
            locations = locations.withDocuments(asked);
        }
    }
    auto environment = std::make_shared<EnvironmentProvider>();
    const auto logFile = logFileURL(locations.logDirectory());
    const std::shared_ptr<ILogWriter> logger = makeLogger(*environment, logFile);
    if (const auto problem = domain->takeProblemReport()) {
        TROVIX_LOG_ERROR(logger, *problem);
    }
    container.registerOptional<IDefaultsDomain>(domain);  // asked whether changes are kept
    defaults->setUnusableValueHandler([logger](const std::string& key) {
        TROVIX_LOG_IN(logger, LogLevel::warning, "defaults",
                      "Stored " + key + " cannot be used; using its default");
    });

    auto analyticsPlatform = std::make_shared<JsonLinesAnalyticsPlatform>(
        locations.logDirectory() / JsonLinesAnalyticsPlatform::kFileName,
        std::make_shared<SystemWallClock>());
    const LaunchOptions launchOptions{arguments};
    {
        std::vector<std::unique_ptr<ILaunchConfigurable>> steps;
        steps.push_back(std::make_unique<AppVersionTracker>(defaults, mainInfoDictionary()));
        steps.push_back(std::make_unique<LogsCleaner>(logFile));
        steps.push_back(
            std::make_unique<LaunchMigration>(defaults, logger, locations.logDirectory()));
        steps.push_back(std::make_unique<FirebaseLunch>(analyticsPlatform));
        steps.push_back(std::make_unique<DependenciesAssembly>(
            container, environment, defaults, logger,
            DependenciesAssembly::Machine{locations.documentsDirectory(), analyticsPlatform,
                                          options.sources, locationReachability(options.gps),
                                          locations.settingsDirectory(),
                                          locations.documentsMoved()}));
        steps.push_back(std::make_unique<StoredQualityCheck>(container, logger));
        steps.push_back(std::make_unique<LaunchCounter>(container));
        for (const auto& step : steps) {
            step->configure(&launchOptions);
        }
    }
    TROVIX_LOG_INFO(logger, environment->appName() + " " + environment->appVersion() + " started");
    TROVIX_LOG_INFO(logger, MediaThreads::ofThisProcess().summary());
    if (documentsMissing) {
        TROVIX_LOG_IN(logger, LogLevel::warning, "launch",
                      "The documents folder " + locations.documentsDirectory().string() +
                          " is not there (a card not inserted?): recording waits for it");
    } else if (documentsFallback) {
        TROVIX_LOG_IN(logger, LogLevel::warning, "launch",
                      "The documents folder " + *documentsChoice +
                          " is not there (a card not inserted?): recording to " +
                          locations.documentsDirectory().string() + " for this run");
    } else if (locations.documentsMoved()) {
        TROVIX_LOG_INFO(logger, "Videos go to " + locations.documentsDirectory().string());
    }
    std::string fleetProblem;
    auto fleet = startFleetUpload(options.fleet, locations, container, logger, fleetProblem);
    LaunchedServices launched{locations, defaults,         environment, logFile,
                              logger,    std::move(fleet), fleetProblem};
    launched.documentsMissing = documentsMissing;
    launched.documentsFallback = documentsFallback;
    return launched;
}

}  // namespace trovix
