#pragma once

#include "Utils/Settings/MeasureSystem.h"

namespace trovix {

class IUnitsDefaults {
public:
    virtual ~IUnitsDefaults() = default;

    virtual MeasureSystem measureSystem() const = 0;
    virtual void setMeasureSystem(MeasureSystem value) = 0;
};

}  // namespace trovix
