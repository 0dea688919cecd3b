#pragma once

#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Utils/DefaultsStorage/IUserSettingsDefaults.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

// Passes every read and write straight to the defaults storage; keeps nothing itself.
class UserSettings final : public IUserSettings {
public:
    UserSettings(std::shared_ptr<IUserSettingsDefaults> defaults,
                 std::shared_ptr<ILogWriter> logger)
        : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

    bool isRecordTapHintShowed() const override { return defaults_->isRecordTapHintShowed(); }
    void setIsRecordTapHintShowed(bool value) override {
        defaults_->setIsRecordTapHintShowed(value);
    }
    std::int64_t appLaunches() const override { return defaults_->appLaunches(); }
    void setAppLaunches(std::int64_t value) override { defaults_->setAppLaunches(value); }
    bool isOnboardingShowed() const override { return defaults_->isOnboardingShowed(); }
    void setIsOnboardingShowed(bool value) override { defaults_->setIsOnboardingShowed(value); }
    bool isCameraFocusLocked() const override { return defaults_->isCameraFocusLocked(); }
    void setIsCameraFocusLocked(bool value) override { defaults_->setIsCameraFocusLocked(value); }
    bool isSettingsMigratedFromV1() const override { return defaults_->isSettingsMigratedFromV1(); }
    void setIsSettingsMigratedFromV1(bool value) override {
        defaults_->setIsSettingsMigratedFromV1(value);
    }
    bool isPhoneAccessOn() const override { return defaults_->isPhoneAccessOn(); }
    void setIsPhoneAccessOn(bool value) override { defaults_->setIsPhoneAccessOn(value); }
    std::int64_t phoneAccessPort() const override { return defaults_->phoneAccessPort(); }
    ImpactSensitivity impactSensitivity() const override { return defaults_->impactSensitivity(); }
    bool isParkingModeOn() const override { return defaults_->isParkingModeOn(); }
    void setIsParkingModeOn(bool value) override { defaults_->setIsParkingModeOn(value); }
    bool isParkingWhenStillOn() const override { return defaults_->isParkingWhenStillOn(); }
    void setIsParkingWhenStillOn(bool value) override { defaults_->setIsParkingWhenStillOn(value); }
    std::int64_t cardEndurance() const override { return defaults_->cardEndurance(); }
    void setCardEndurance(std::int64_t value) override { defaults_->setCardEndurance(value); }
    std::optional<std::string> documentsFolder() const override {
        return defaults_->documentsFolder();
    }
    void setDocumentsFolder(std::optional<std::string> folder) override {
        defaults_->setDocumentsFolder(std::move(folder));
    }
    bool isStorageFallbackOn() const override { return defaults_->isStorageFallbackOn(); }
    void setIsStorageFallbackOn(bool value) override { defaults_->setIsStorageFallbackOn(value); }
    void setImpactSensitivity(ImpactSensitivity value) override {
        defaults_->setImpactSensitivity(value);
    }

private:
    std::shared_ptr<IUserSettingsDefaults> defaults_;
    std::shared_ptr<ILogWriter> logger_;
};

}  // namespace trovix
