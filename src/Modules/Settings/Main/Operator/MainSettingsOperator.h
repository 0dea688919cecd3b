#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Modules/Settings/Main/MainSettingsOption.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceStorageProvider/DeviceStorageStatistics.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Services/Parking/SensorSources.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "UI/Table/TableCellModels.h"
#include "Utils/Settings/RecordingConfiguration.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

using SettingsSection = std::pair<CollectionSectionModel, std::vector<MainSettingsOption>>;

class IMainSettingsOperator {
public:
    virtual ~IMainSettingsOperator() = default;
    virtual std::vector<SettingsSection> makeSections(
        const RecordingConfiguration& configuration,
        const DeviceStorageStatistics& statistics) const = 0;
};

// Turns the settings into the main settings screen's sections and rows.
class MainSettingsOperator final : public IMainSettingsOperator {
public:
    // `isPhoneAccessOn`: whether the phone page is served; none where there is no phone page
    // (the row is then left out). `sensors`: what the recorder watches, said in a section of
    // its own; none where no recorder runs (the section is then left out). `card`: the wear
    // and the read-back of the card the videos are on; none where no segments are chained
    // (the rows are then left out). `fleet`: the upload to the fleet's bucket; none where the car
    // belongs to no fleet (its row is then left out).
    MainSettingsOperator(std::shared_ptr<IPermissionsProvider> permissionsProvider,
                         std::shared_ptr<IUnitsProvider> unitProvider, std::string deviceName,
                         std::function<bool()> isPhoneAccessOn = nullptr,
                         std::shared_ptr<IUserSettings> userSettings = nullptr,
                         std::shared_ptr<const SensorSources> sensors = nullptr,
                         std::shared_ptr<const CardHealth> card = nullptr,
                         std::shared_ptr<const FleetUploader> fleet = nullptr,
                         std::filesystem::path documentsInUse = {},
                         std::filesystem::path internalDocuments = {})
        : permissionsProvider_(std::move(permissionsProvider)),
          unitProvider_(std::move(unitProvider)),
          deviceName_(std::move(deviceName)),
          isPhoneAccessOn_(std::move(isPhoneAccessOn)),
          userSettings_(std::move(userSettings)),
          sensors_(std::move(sensors)),
          card_(std::move(card)),
          fleet_(std::move(fleet)),
          documentsInUse_(std::move(documentsInUse)),
          internalDocuments_(std::move(internalDocuments)) {}

    std::vector<SettingsSection> makeSections(
        const RecordingConfiguration& configuration,
        const DeviceStorageStatistics& statistics) const override;

    // Whether a switch-like row shows its checkmark: the setting on and what it needs allowed.
    bool isOn(SettingsValue value, const RecordingConfiguration& configuration) const;

    static std::string title(const MainSettingsOption& option);
    // "1080p HD, 30 fps, Medium"
    static std::string videoQualityText(const VideoConfiguration& video);
    // "5 min"
    static std::string segmentLengthText(double seconds);
    // "10", or "As much as fits" (segments kept until the reserve is all that is free)
    static std::string segmentsLoopText(std::int64_t count);
    // "Medium (2 g)"
    static const char* impactSensitivityTitleKey(ImpactSensitivity sensitivity);
    // "The loop holds 25 min of driving" over "12 temporary videos · loop: As much as fits".
    static SingleLineModel loopModel(const DeviceStorageStatistics& statistics,
                                     std::int64_t segmentsInLoop);
    // "Card wear 3 % of its rated writes" over "12.3 GB written · replace by 2028-05-01".
    static SingleLineModel cardWearModel(const std::optional<CardWearEstimate>& wear);
    // "Read-back check passed" over "2027-01-03 02:10, 123.000000-=-60.000000.mov".
    static SingleLineModel cardCheckModel(const std::optional<ReadBackResult>& check);
    // The Fleet upload screen's rows, read-only: where the footage goes (never the keys, only
    // the file they are read from), how, and what the upload does now.
    static std::vector<AboutInfoModel> fleetUploadRows(const FleetConfig& config,
                                                       const FleetUploadStatus& status);
    static StorageStatisticsModel storageModel(const DeviceStorageStatistics& statistics,
                                               const std::string& deviceName);

private:
    std::vector<MainSettingsOption> storageRows() const;
    std::shared_ptr<IViewConfigurator> row(const MainSettingsOption& option,
                                           const RecordingConfiguration& configuration,
                                           const DeviceStorageStatistics& statistics) const;

    std::shared_ptr<IPermissionsProvider> permissionsProvider_;
    std::shared_ptr<IUnitsProvider> unitProvider_;
    std::string deviceName_;
    std::function<bool()> isPhoneAccessOn_;
    std::shared_ptr<IUserSettings> userSettings_;
    std::shared_ptr<const SensorSources> sensors_;
    std::shared_ptr<const CardHealth> card_;
    std::shared_ptr<const FleetUploader> fleet_;
    // Where this run's videos go and the internal folder: a choice made since says it takes
    // effect at the next start. Empty: not said.
    std::filesystem::path documentsInUse_;
    std::filesystem::path internalDocuments_;
};

}  // namespace trovix
