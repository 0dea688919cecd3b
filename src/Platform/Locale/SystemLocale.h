#pragma once

#include "Platform/Locale/ILocaleInfo.h"

namespace trovix {

// The C library's view of the user's locale: the measurement category (LC_ALL, then
// LC_MEASUREMENT, then LANG) decides metric or US units.
class SystemLocale final : public ILocaleInfo {
public:
    bool usesMetricSystem() const override;
    std::string identifier() const override;

    // "en_GB.UTF-8@euro" -> "en_GB"; "C" and "POSIX" -> "en_US_POSIX".
    static std::string identifierFromLocaleName(const std::string& name);
};

}  // namespace trovix
