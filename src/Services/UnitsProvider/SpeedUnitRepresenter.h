#pragma once

#include <memory>

#include "Core/Localization/StringTable.h"
#include "Services/UnitsProvider/IUnitRepresenter.h"
#include "Utils/DefaultsStorage/IUnitsDefaults.h"

namespace trovix {

// Speeds in km/h or mph, following the stored unit system at every call (the renderer uses it
// on the recording queue; a change on the main thread shows in the next frame).
class SpeedUnitRepresenter final : public IUnitRepresenter {
public:
    SpeedUnitRepresenter(std::shared_ptr<IUnitsDefaults> defaults,
                         std::shared_ptr<const StringTable> strings);

    double convertedSpeed(double metresPerSecond) const override;
    std::string unitTitle() const override;

private:
    std::shared_ptr<IUnitsDefaults> defaults_;
    std::shared_ptr<const StringTable> strings_;
};

}  // namespace trovix
