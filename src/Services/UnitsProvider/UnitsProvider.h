#pragma once

#include <memory>

#include "Core/Localization/StringTable.h"
#include "Core/Logging/ILogWriter.h"
#include "Platform/Locale/ILocaleInfo.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "Utils/DefaultsStorage/IUnitsDefaults.h"

namespace trovix {

// Holds the user's unit system. On the first launch nothing is stored yet: the locale decides
// (metric unless it measures in US units) and the choice is stored, so later launches keep it
// even if the region changes. Main thread only.
class UnitsProvider final : public IUnitsProvider {
public:
    UnitsProvider(std::shared_ptr<IUnitsDefaults> defaults, std::shared_ptr<ILogWriter> logger,
                  const ILocaleInfo& locale,
                  std::shared_ptr<const StringTable> strings = StringTable::main());

    MeasureSystem measureSystem() const override { return measureSystem_; }
    std::shared_ptr<IUnitRepresenter> speedRepresenter() override;
    void setMeasureSystem(MeasureSystem system) override;

private:
    std::shared_ptr<IUnitsDefaults> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<const StringTable> strings_;
    std::shared_ptr<IUnitRepresenter> speedRepresenter_;  // made on first request
    MeasureSystem measureSystem_;
};

}  // namespace trovix
