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
    fleetUpload,
    about,
    cardEndurance,    // the card's wear, opening the choice of its rated endurance
    storageLocation,  // where the videos go: the internal folder or a mounted drive
    storageFallback   // what recording does when that drive is missing at launch
};
// Rows that only say something: a tap on them does nothing.
enum class SettingsInfo { storageStatistics, loopHolds, cardCheck, ignition, accelerometer };

using MainSettingsOption = std::variant<SettingsValue, SettingsDetail, SettingsInfo>;

}  // namespace trovix
