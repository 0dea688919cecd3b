#include "Utils/Settings/MeasureSystem.h"

#include "Platform/Fatal/Fatal.h"

namespace trovix {

std::optional<MeasureSystem> measureSystemFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<MeasureSystem>(raw);
}

std::string caseName(MeasureSystem system) {
    switch (system) {
        case MeasureSystem::metric:
            return "metric";
        case MeasureSystem::US:
            return "US";
        case MeasureSystem::unknown:
            break;
    }
    return "unknown";
}

std::string titleKey(MeasureSystem system) {
    switch (system) {
        case MeasureSystem::metric:
            return "Unit__Metric_Title";
        case MeasureSystem::US:
            return "Unit__US_Title";
        case MeasureSystem::unknown:
            break;
    }
    fatal("Unknown measure system");
}

}  // namespace trovix
