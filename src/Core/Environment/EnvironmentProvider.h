#pragma once

#include <memory>
#include <optional>

#include "Core/Environment/Environment.h"
#include "Core/Environment/IEnvironmentProvider.h"

namespace trovix {

class EnvironmentProvider final : public IEnvironmentProvider {
public:
    // Reads the program's own information dictionary.
    EnvironmentProvider();
    // Reads the given dictionary instead (tests, tools).
    explicit EnvironmentProvider(std::shared_ptr<const InfoDictionary> dictionary);

    std::string appName() const override { return appName_.value(); }
    std::string appVersion() const override;
    bool isDebugMode() const override { return isDebugMode_.value(); }
    Url termsURL() const override { return termsURL_.value(); }
    Url privacyURL() const override { return privacyURL_.value(); }
    Url moreAppsURL() const override { return moreAppsURL_.value(); }
    Url storeProductURL() const override { return storeProductURL_.value(); }

private:
    Environment<std::string> appName_;
    Environment<bool> isDebugMode_;
    Environment<Url> termsURL_;
    Environment<Url> privacyURL_;
    Environment<Url> moreAppsURL_;
    Environment<Url> storeProductURL_;
    Environment<std::string> version_;
    Environment<std::string> build_;
    mutable std::optional<std::string> appVersion_;
};

}  // namespace trovix
