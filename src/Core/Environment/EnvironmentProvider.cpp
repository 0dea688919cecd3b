#include "Core/Environment/EnvironmentProvider.h"

namespace trovix {

EnvironmentProvider::EnvironmentProvider() : EnvironmentProvider(mainInfoDictionary()) {}

EnvironmentProvider::EnvironmentProvider(std::shared_ptr<const InfoDictionary> dictionary)
    : appName_{"CFBundleName", dictionary, std::nullopt},
      isDebugMode_{"DEBUG_MOID", dictionary, std::nullopt},
      termsURL_{"TERMS_URL", dictionary, std::nullopt},
      privacyURL_{"PRIVACY_URL", dictionary, std::nullopt},
      moreAppsURL_{"MOREAPPS_URL", dictionary, std::nullopt},
      storeProductURL_{"STORE_PRODUCT_URL", dictionary, std::nullopt},
      version_{"CFBundleShortVersionString", dictionary, std::nullopt},
      build_{"CFBundleVersion", dictionary, std::nullopt} {}

std::string EnvironmentProvider::appVersion() const {
    if (!appVersion_) {
        appVersion_ = version_.value() + " (" + build_.value() + ")";
    }
    return *appVersion_;
}

}  // namespace trovix
