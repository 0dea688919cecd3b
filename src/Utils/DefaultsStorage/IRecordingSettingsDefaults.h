/*
 * Declares its accessors by expanding the recording defaults table, which RecordingSettings.cpp
 * expands too, so the two stay in step.
 */
#pragma once

#include <cstdint>

#include "Utils/DefaultsStorage/DefaultsTable.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

class IRecordingSettingsDefaults {
public:
    virtual ~IRecordingSettingsDefaults() = default;
    TROVIX_RECORDING_DEFAULTS(TROVIX_DEFAULTS_ACCESSORS)
};

}  // namespace trovix
