#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovix {

class IUserSettingsDefaults {
public:
    virtual ~IUserSettingsDefaults() = default;

    virtual bool isRecordTapHintShowed() const = 0;
    virtual void setIsRecordTapHintShowed(bool value) = 0;
    virtual std::int64_t appLaunches() const = 0;
    virtual void setAppLaunches(std::int64_t value) = 0;
    virtual bool isOnboardingShowed() const = 0;
    virtual void setIsOnboardingShowed(bool value) = 0;
    virtual bool isCameraFocusLocked() const = 0;
    virtual void setIsCameraFocusLocked(bool value) = 0;
    virtual bool isSettingsMigratedFromV1() const = 0;
    virtual void setIsSettingsMigratedFromV1(bool value) = 0;
    virtual std::optional<std::string> appVersionAtPreviousLaunch() const = 0;
    virtual void setAppVersionAtPreviousLaunch(const std::optional<std::string>& value) = 0;
    virtual std::optional<std::string> appVersionAtCurrentLaunch() const = 0;
    virtual void setAppVersionAtCurrentLaunch(const std::optional<std::string>& value) = 0;
};

}  // namespace trovix
