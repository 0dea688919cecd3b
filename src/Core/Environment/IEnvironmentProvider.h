#pragma once

#include <string>

#include "Core/Environment/Url.h"

namespace trovix {

// Build-dependent values: name, version, debug flag and the maker's web addresses.
// Main thread only.
class IEnvironmentProvider {
public:
    virtual ~IEnvironmentProvider() = default;

    virtual std::string appName() const = 0;
    // "version (build)", e.g. "2.4 (51)"; computed on the first read and kept.
    virtual std::string appVersion() const = 0;
    virtual bool isDebugMode() const = 0;
    virtual Url termsURL() const = 0;
    virtual Url privacyURL() const = 0;
    virtual Url moreAppsURL() const = 0;
    virtual Url storeProductURL() const = 0;
};

}  // namespace trovix
