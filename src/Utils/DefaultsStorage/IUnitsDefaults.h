/*
 * Declares the accessors for unit defaults by expanding their table; entries are changed there.
 */
#pragma once

#include "Utils/DefaultsStorage/DefaultsTable.h"
#include "Utils/Settings/MeasureSystem.h"

namespace trovix {

class IUnitsDefaults {
public:
    virtual ~IUnitsDefaults() = default;
    TROVIX_UNITS_DEFAULTS(TROVIX_DEFAULTS_ACCESSORS)
};

}  // namespace trovix
