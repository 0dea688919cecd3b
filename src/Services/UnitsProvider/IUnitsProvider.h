#pragma once

#include <memory>

#include "Services/UnitsProvider/IUnitRepresenter.h"
#include "Utils/Settings/MeasureSystem.h"

namespace trovix {

class IUnitsProvider {
public:
    virtual ~IUnitsProvider() = default;

    // Never `unknown` once the provider exists.
    virtual MeasureSystem measureSystem() const = 0;
    virtual std::shared_ptr<IUnitRepresenter> speedRepresenter() = 0;
    // Stores the user's choice; readers pick it up on their next read.
    virtual void setMeasureSystem(MeasureSystem system) = 0;
};

}  // namespace trovix
