#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Utils/Settings/ImpactSensitivity.h"

namespace trovix {

// User flags and counters that are not recording settings. Main thread only.
class IUserSettings {
public:
    virtual ~IUserSettings() = default;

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
    // The phone page: off until the driver turns it on; the port it listens on.
    virtual bool isPhoneAccessOn() const = 0;
    virtual void setIsPhoneAccessOn(bool value) = 0;
    virtual std::int64_t phoneAccessPort() const = 0;
    // How hard a jolt the accelerometer must feel for the moment to be kept.
    virtual ImpactSensitivity impactSensitivity() const = 0;
    virtual void setImpactSensitivity(ImpactSensitivity value) = 0;
    // Whether a parked car is recorded in time-lapse.
    virtual bool isParkingModeOn() const = 0;
    virtual void setIsParkingModeOn(bool value) = 0;
    // Whether standing still parks as the ignition does (off: a jam is not a car park).
    virtual bool isParkingWhenStillOn() const = 0;
    virtual void setIsParkingWhenStillOn(bool value) = 0;
    // The full writes the memory card is rated for; low by default, as for a card of unknown
    // make, so that it is told to be replaced too early rather than too late.
    virtual std::int64_t cardEndurance() const { return 500; }
    virtual void setCardEndurance(std::int64_t) {}
    // The folder the videos go to (a memory card's); none: the internal one. Read at launch.
    virtual std::optional<std::string> documentsFolder() const { return std::nullopt; }
    virtual void setDocumentsFolder(std::optional<std::string>) {}
    // With that card missing at launch, the internal folder is recorded to instead of waiting.
    virtual bool isStorageFallbackOn() const { return false; }
    virtual void setIsStorageFallbackOn(bool) {}
};

}  // namespace trovix
