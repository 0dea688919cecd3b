#include "Utils/SettingsMigration/AppVersionTracker.h"

namespace trovix {

AppVersionTracker::AppVersionTracker(std::shared_ptr<IDefaultsStorage> defaults,
                                     std::shared_ptr<const InfoDictionary> infoDictionary)
    : defaults_(std::move(defaults)), infoDictionary_(std::move(infoDictionary)) {}

void AppVersionTracker::configure(const LaunchOptions*) {
    defaults_->setAppVersionAtPreviousLaunch(defaults_->appVersionAtCurrentLaunch());
    std::optional<std::string> version;
    if (infoDictionary_) {
        if (const auto found = infoDictionary_->find("CFBundleShortVersionString");
            found != infoDictionary_->end()) {
            if (const auto* text = found->second.as<std::string>()) {
                version = *text;
            }
        }
    }
    defaults_->setAppVersionAtCurrentLaunch(version);
}

}  // namespace trovix
