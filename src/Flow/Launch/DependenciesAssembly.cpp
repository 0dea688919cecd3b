#include "Flow/Launch/DependenciesAssembly.h"

#include "Platform/Capture/CameraModes.h"
#include "Platform/Device/DeviceModel.h"
#include "Platform/Locale/SystemLocale.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstMovieDurationReader.h"
#include "Services/About/IAboutService.h"
#include "Services/Analytics/FirebaseAnalyticsService.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/Permissions/PermissionsProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "Services/StoreReview/StoreReviewService.h"
#include "Services/UnitsProvider/UnitsProvider.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/UserSettings/UserSettings.h"

namespace trovix {

void DependenciesAssembly::configure(const LaunchOptions*) {
    auto userSettings = std::make_shared<UserSettings>(defaults_, logger_);
    auto unitsProvider = std::make_shared<UnitsProvider>(defaults_, logger_, SystemLocale());
    // Made at the first start; the same key signs every clip of this recorder from then on.
    std::optional<DeviceKey> key;
    if (!machine_.settingsDirectory.empty()) {
        key = DeviceKey::loadOrCreate(machine_.settingsDirectory / DeviceKey::kFileName, *logger_);
    }
    auto aboutService = std::make_shared<AboutService>(
        environment_, key ? std::optional<DeviceIdentity>(
                                DeviceIdentity{key->fingerprint(), key->publicKeyText()})
                          : std::nullopt);
    auto evidence = machine_.documentsDirectory.empty()
                        ? nullptr
                        : std::make_shared<SegmentEvidence>(
                              SegmentEvidence::journalIn(machine_.documentsDirectory),
                              std::move(key), environment_->appVersion(), logger_);
    auto storageProvider = std::make_shared<DeviceStorageProvider>(
        machine_.documentsDirectory, logger_, std::make_shared<StatvfsVolumeSpace>(),
        machine_.documentsOnDrive);
    auto recordsManager = std::make_shared<RecordsManager>(
        storageProvider, std::make_shared<GstMovieDurationReader>(),
        std::make_shared<SystemWallClock>(), logger_);
    auto analytics = std::make_shared<FirebaseAnalyticsService>(machine_.analyticsPlatform);
    auto storeReview = std::make_shared<StoreReviewService>(analytics, logger_);
    auto recordingSettings = std::make_shared<RecordingSettings>(defaults_, logger_);
    // The capture device only answers the permission questions; it is not shared.
    auto permissions = std::make_shared<PermissionsProvider>(
        std::make_shared<CameraCaptureDevice>(machine_.captureSources), machine_.locationReachable);
    auto deviceConfig = std::make_shared<DeviceConfig>(
        readDeviceModel(), GstAssetWriterFactory::hasHardwareEncoder(VideoCodec::hevc),
        probeCameraModes(machine_.captureSources.camera));

    container_.registerObject<ILogWriter>(logger_);
    container_.registerObject<IDeviceStorageProvider>(storageProvider);
    container_.registerObject<IRecordingSettings>(recordingSettings);
    container_.registerObject<IUserSettings>(userSettings);
    container_.registerObject<IUnitsProvider>(unitsProvider);
    container_.registerObject<IAboutService>(aboutService);
    container_.registerObject<IRecordsManager>(recordsManager);
    container_.registerObject<IPermissionsProvider>(permissions);
    container_.registerObject<IDeviceConfig>(deviceConfig);
    container_.registerObject<IAnalyticsService>(analytics);
    container_.registerObject<IStoreReviewService>(storeReview);
    // The card's wear and read-back: counted from what the chain hashed, kept on the internal
    // disk so that the count stays when the documents move to another card.
    std::shared_ptr<CardHealth> card;
    if (evidence && !machine_.settingsDirectory.empty()) {
        const auto endurance = static_cast<double>(userSettings->cardEndurance());
        card = std::make_shared<CardHealth>(CardHealth::Setup{
            machine_.documentsDirectory,
            storageProvider->recordsDirectory(),
            {storageProvider->tempRecordsDirectory(), storageProvider->recordsDirectory()},
            evidence->journal(),
            machine_.settingsDirectory / CardHealth::kLedgerFileName,
            std::make_shared<StatvfsVolumeSpace>(),
            std::make_shared<SystemWallClock>(),
            [endurance] { return endurance; },
            logger_,
            [analytics](const ReadBackResult&) {
                analytics->logEvent(IAnalyticsService::EventKeys::card,
                                    IAnalyticsService::EventAction::mismatch);
            },
            nullptr});
        evidence->onSegmentChained(
            [weak = std::weak_ptr<CardHealth>(card)](const SegmentHashChain::Entry& entry) {
                if (auto alive = weak.lock()) {
                    alive->segmentWritten(entry.size);
                }
            });
    }
    container_.registerOptional<CardHealth>(card);
    container_.registerOptional<SegmentEvidence>(evidence);
    container_.registerOptional<ISegmentEvidence>(evidence);
}

}  // namespace trovix
