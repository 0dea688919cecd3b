#pragma once

#include <string>

namespace trovix {

// The user's region settings, as far as units and formatting need them.
class ILocaleInfo {
public:
    virtual ~ILocaleInfo() = default;
    virtual bool usesMetricSystem() const = 0;
    // Language and region, e.g. "en_GB".
    virtual std::string identifier() const = 0;
};

}  // namespace trovix
