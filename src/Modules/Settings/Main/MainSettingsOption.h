#pragma once

#include <variant>

namespace trovix {

// The settings a tap switches on or off.
enum class SettingsValue { audio, speed, coordinates, heading, time, recordingScreen };
// The rows that open a further screen.
enum class SettingsDetail {
    videoQuality,
    segmentLength,
    segmentsLoop,
    impactSensitivity,
    parkingMode,
    parkingWhenStill,
    measureSystem,
    phoneAccess,
    about
};
// Rows that only say something: a tap on them does nothing.
enum class SettingsInfo { storageStatistics, cardWear, cardCheck, ignition, accelerometer };

using MainSettingsOption = std::variant<SettingsValue, SettingsDetail, SettingsInfo>;

}  // namespace trovix
