#pragma once

#include <cstdint>

#include "Utils/DefaultsStorage/DefaultsTable.h"
#include "Utils/Settings/DisplayConfiguration.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

// The values that shape recording. Writes come from the main thread; the five display
// switches are also read on the recording queue for every frame.
class IRecordingSettings {
public:
    virtual ~IRecordingSettings() = default;

    TROVIX_RECORDING_DEFAULTS(TROVIX_DEFAULTS_ACCESSORS)

    virtual VideoConfiguration videoConfiguration() const = 0;
    virtual DisplayConfiguration displayConfiguration() const = 0;
};

}  // namespace trovix
