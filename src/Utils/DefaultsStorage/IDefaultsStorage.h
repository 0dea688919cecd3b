#pragma once

#include "Utils/DefaultsStorage/IRecordingSettingsDefaults.h"
#include "Utils/DefaultsStorage/IUnitsDefaults.h"
#include "Utils/DefaultsStorage/IUserSettingsDefaults.h"

namespace trovix {

// The one defaults storage, as the launch steps and the service assembly see it.
class IDefaultsStorage : public IRecordingSettingsDefaults,
                         public IUnitsDefaults,
                         public IUserSettingsDefaults {};

}  // namespace trovix
