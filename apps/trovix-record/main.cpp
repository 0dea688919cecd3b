// trovix-record: the headless recorder. Until capture and writing exist it runs the launch
// steps that need no camera — settings, logger, log cleaner, migration, analytics, the shared
// storage services, the launch counter — and reports what it found.
#include <cstdio>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/LogsCleaner.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Platform/Device/DeviceModel.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstMovieDurationReader.h"
#include "Platform/Paths/DataLocations.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/SettingsMigration/AppVersionTracker.h"
#include "Utils/SettingsMigration/LaunchCounter.h"
#include "Utils/SettingsMigration/LaunchMigration.h"
#include "Utils/UserSettings/UserSettings.h"

int main(int argc, char** argv) {
    using namespace trovix;
    const auto locations = DataLocations::resolve(homeOverrideFromArguments(argc, argv));
    DataLocations::ensureDirectory(locations.documentsDirectory());
    DataLocations::ensureDirectory(locations.settingsDirectory());

    auto domain = std::make_shared<PlistDefaultsDomain>(locations.settingsDirectory() /
                                                        PlistDefaultsDomain::kFileName);
    auto defaults = std::make_shared<DefaultsStorage>(domain, IDeviceConfig::recordingDefaults());
    EnvironmentProvider environment;
    const auto logFile = logFileURL(locations.documentsDirectory());
    const auto logger = makeLogger(environment, logFile);
    if (const auto problem = domain->takeProblemReport()) {
        TROVIX_LOG_ERROR(logger, *problem);
    }

    const LaunchOptions options{std::vector<std::string>(argv, argv + argc)};
    AppVersionTracker(defaults, mainInfoDictionary()).configure(&options);
    LogsCleaner(logFile).configure(&options);
    LaunchMigration(defaults, logger, locations.documentsDirectory()).configure(&options);
    auto analytics = std::make_shared<JsonLinesAnalyticsPlatform>(
        locations.documentsDirectory() / JsonLinesAnalyticsPlatform::kFileName,
        std::make_shared<SystemWallClock>());
    analytics->configure();

    auto& container = DIContainer::shared();
    container.registerObject<IUserSettings>(std::make_shared<UserSettings>(defaults, logger));
    auto recordingSettings = std::make_shared<RecordingSettings>(defaults, logger);
    container.registerObject<IRecordingSettings>(recordingSettings);
    auto storage = std::make_shared<DeviceStorageProvider>(locations.documentsDirectory(), logger);
    container.registerObject<IDeviceStorageProvider>(storage);
    auto records = std::make_shared<RecordsManager>(
        storage, std::make_shared<GstMovieDurationReader>(), std::make_shared<SystemWallClock>());
    container.registerObject<IRecordsManager>(records);
    LaunchCounter(container).configure(&options);

    TROVIX_LOG_INFO(logger, environment.appName() + " " + environment.appVersion() + " started");
    const auto video = recordingSettings->videoConfiguration();
    const auto free = storage->freeSpace();
    std::printf("%s %s, launch %lld\n", environment.appName().c_str(),
                environment.appVersion().c_str(),
                static_cast<long long>(container.resolve<IUserSettings>()->appLaunches()));
    std::printf("documents: %s\n", locations.documentsDirectory().c_str());
    std::printf("settings:  %s\n", locations.settingsDirectory().c_str());
    std::printf("log file:  %s\n", logFile ? logFile->c_str() : "(none)");
    std::printf("recording: %s, %lld fps, %.0f s segments, %lld in the loop, %lld bit/s\n",
                title(video.resolution).c_str(), static_cast<long long>(video.frameRate),
                video.segmentLength, static_cast<long long>(video.segmentsInLoop),
                static_cast<long long>(video.bitRate()));
    std::printf("segments:  %zu temporary, %zu saved; %s free%s\n", records->tempRecords().size(),
                records->records().size(),
                free ? (std::to_string(*free / (1024 * 1024)) + " MiB").c_str() : "unknown",
                storage->isStorageFull() ? " (storage full)" : "");
    const std::string model = readDeviceModel();
    const DeviceConfig device(model, GstAssetWriterFactory::hasHardwareEncoder(VideoCodec::hevc));
    const bool hevc = device.supportedVideoCodec() == VideoCodec::hevc;
    std::printf("machine:   %s; records %s with %s, up to %s\n",
                model.empty() ? "(unknown model)" : model.c_str(), hevc ? "HEVC" : "H.264",
                GstAssetWriterFactory::encoderFor(device.supportedVideoCodec()).c_str(),
                title(device.supportedVideoResolutions().back()).c_str());
    std::printf("the recording spine is not built yet: nothing is recorded\n");
    return 0;
}
