/*
 * Declares the user setting accessors by expanding their table, so entries are changed there.
 */
#pragma once

#include <cstdint>

#include "Utils/DefaultsStorage/DefaultsTable.h"
#include "Utils/Settings/ImpactSensitivity.h"

namespace trovix {

class IUserSettingsDefaults {
public:
    virtual ~IUserSettingsDefaults() = default;
    TROVIX_USER_DEFAULTS(TROVIX_DEFAULTS_ACCESSORS)
};

}  // namespace trovix
