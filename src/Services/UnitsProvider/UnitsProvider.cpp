/*
 * Settles the unit system at construction, from the stored value or else from the locale, and then
 * keeps it in two places: a member that answers measureSystem() and the defaults that the speed
 * representer reads. Changes have to go through setMeasureSystem, which updates both.
 */
#include "Services/UnitsProvider/UnitsProvider.h"

#include "Core/Logging/LogMacros.h"
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"

namespace trovix {

// The last initializer reads the member defaults_, not the parameter, which has been moved from by
// then; this relies on defaults_ being declared before measureSystem_.
UnitsProvider::UnitsProvider(std::shared_ptr<IUnitsDefaults> defaults,
                             std::shared_ptr<ILogWriter> logger, const ILocaleInfo& locale,
                             std::shared_ptr<const StringTable> strings)
    : defaults_(std::move(defaults)),
      logger_(std::move(logger)),
      strings_(std::move(strings)),
      measureSystem_(defaults_->measureSystem()) {
    if (measureSystem_ == MeasureSystem::unknown) {
        measureSystem_ = locale.usesMetricSystem() ? MeasureSystem::metric : MeasureSystem::US;
        defaults_->setMeasureSystem(measureSystem_);
        TROVIX_LOG_DEBUG(logger_, "Initial setup " + caseName(measureSystem_) + " based on " +
                                      locale.identifier());
    }
}

// The representer outlives unit changes without being rebuilt, because it shares defaults_ and
// looks the system up there.
std::shared_ptr<IUnitRepresenter> UnitsProvider::speedRepresenter() {
    if (!speedRepresenter_) {
        speedRepresenter_ = std::make_shared<SpeedUnitRepresenter>(defaults_, strings_);
    }
    return speedRepresenter_;
}

void UnitsProvider::setMeasureSystem(MeasureSystem system) {
    measureSystem_ = system;
    defaults_->setMeasureSystem(system);
}

}  // namespace trovix
