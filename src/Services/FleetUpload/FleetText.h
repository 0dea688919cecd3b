#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/Localization/StringTable.h"
#include "Services/FleetUpload/FleetUploader.h"

namespace trovix {

// Whether an incident is safe off the car, for its row in the lists of the car and the phone:
// "In the office" once its files and event are in the bucket, "Not yet in the office" before;
// empty where this car has never uploaded (no fleet, nothing to say).
std::string incidentOfficeText(const std::filesystem::path& incidentsFolder, const std::string& id,
                               const StringTable& strings);

// The status line while incidents wait: "2 incidents waiting · 140 MB", "1 incident waiting ·
// 3 MB"; empty when none waits.
std::string fleetWaitingText(int incidents, std::int64_t bytes, const StringTable& strings);

// The upload's state in a few words, for the settings and trovix-record's status: "Uploading",
// "Everything is in the office", "No route to the storage", "Trying again soon", "Refused by
// the storage".
std::string fleetStateText(FleetUploadStatus::State state, const StringTable& strings);
// The same for a status: nothing to send yet while incidents wait for their clips is "Waiting
// for clips", not "Everything is in the office".
std::string fleetStateText(const FleetUploadStatus& status, const StringTable& strings);

}  // namespace trovix
