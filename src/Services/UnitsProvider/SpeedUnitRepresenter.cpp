/*
 * Converts speeds and names their unit by reading the stored unit system anew at each call, so one
 * object stays valid when the user changes units. No unit is kept here, and the stored system must
 * be known by the time either method is called: an unknown one ends in fatal.
 */
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"

#include "Platform/Fatal/Fatal.h"

namespace trovix {
namespace {

constexpr double kKilometresPerHourPerMetrePerSecond = 3.6;
constexpr double kMetresPerSecondPerMilePerHour = 0.44704;

}  // namespace

SpeedUnitRepresenter::SpeedUnitRepresenter(std::shared_ptr<IUnitsDefaults> defaults,
                                           std::shared_ptr<const StringTable> strings)
    : defaults_(std::move(defaults)), strings_(std::move(strings)) {}

double SpeedUnitRepresenter::convertedSpeed(double metresPerSecond) const {
    switch (defaults_->measureSystem()) {
        case MeasureSystem::metric:
            return metresPerSecond * kKilometresPerHourPerMetrePerSecond;
        case MeasureSystem::US:
            return metresPerSecond / kMetresPerSecondPerMilePerHour;
        case MeasureSystem::unknown:
            break;
    }
    fatal("Unknown measure system");
}

std::string SpeedUnitRepresenter::unitTitle() const {
    switch (defaults_->measureSystem()) {
        case MeasureSystem::metric:
            return strings_->localized("Unit__Speed_Metric");
        case MeasureSystem::US:
            return strings_->localized("Unit__Speed_US");
        case MeasureSystem::unknown:
            break;
    }
    fatal("Unknown measure system");
}

}  // namespace trovix
