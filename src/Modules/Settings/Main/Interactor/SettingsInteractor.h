#pragma once

#include <memory>
#include <vector>

#include "Modules/Settings/Main/Operator/MainSettingsOperator.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "UI/Table/IndexPath.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

class SettingsInteractorOutput {
public:
    virtual ~SettingsInteractorOutput() = default;
    virtual void didLoadSections(std::vector<CollectionSectionModel> sections) = 0;
    virtual void didSelectDetail(SettingsDetail detail) = 0;
    virtual void showMicrophoneAlert() = 0;
    virtual void showLocationAlert() = 0;
};

// Reads the settings into rows and flips a switch-like setting when its row is tapped, unless
// what it needs (the microphone, a location source) is not there: then it asks for the alert
// and changes nothing.
class SettingsInteractor final {
public:
    SettingsInteractor(std::shared_ptr<const IMainSettingsOperator> settingsOperator,
                       std::shared_ptr<IRecordingSettings> settings,
                       std::shared_ptr<IDeviceStorageProvider> storageProvider,
                       std::shared_ptr<IPermissionsProvider> permissionsProvider)
        : operator_(std::move(settingsOperator)),
          settings_(std::move(settings)),
          storageProvider_(std::move(storageProvider)),
          permissionsProvider_(std::move(permissionsProvider)) {}

    void reload();
    void selectOption(IndexPath indexPath);

    std::weak_ptr<SettingsInteractorOutput> output;
    const std::vector<std::vector<MainSettingsOption>>& options() const { return options_; }

private:
    void toggle(SettingsValue value);

    std::shared_ptr<const IMainSettingsOperator> operator_;
    std::shared_ptr<IRecordingSettings> settings_;
    std::shared_ptr<IDeviceStorageProvider> storageProvider_;
    std::shared_ptr<IPermissionsProvider> permissionsProvider_;
    std::vector<std::vector<MainSettingsOption>> options_;
};

}  // namespace trovix
