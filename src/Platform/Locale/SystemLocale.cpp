#include "Platform/Locale/SystemLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace trovix {
namespace {

std::string measurementLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

}  // namespace

bool SystemLocale::usesMetricSystem() const {
    // A locale of its own, so the process-wide locale (and other threads) are left alone.
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, measurementLocaleName().c_str(), nullptr);
    if (locale == nullptr) {
        return true;  // unknown or not installed: the C locale's answer, metric
    }
    const char* measurement = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
    const bool metric = measurement == nullptr || measurement[0] != 2;  // 1 metric, 2 US
    freelocale(locale);
    return metric;
}

std::string SystemLocale::identifier() const {
    return identifierFromLocaleName(measurementLocaleName());
}

std::string SystemLocale::identifierFromLocaleName(const std::string& name) {
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) {
        return "en_US_POSIX";
    }
    const auto end = name.find_first_of(".@");
    return name.substr(0, end);
}

}  // namespace trovix
