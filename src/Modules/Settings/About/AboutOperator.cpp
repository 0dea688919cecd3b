#include "Modules/Settings/About/AboutOperator.h"

#include "Core/Localization/StringTable.h"

namespace trovix {

namespace {

const char* titleKey(AboutOption option) {
    switch (option) {
        case AboutOption::rateMe:
            return "About__RateMe";
        case AboutOption::ourApps:
            return "About__OurApps";
        case AboutOption::email:
            return "About__Email";
        case AboutOption::version:
            return "About__Version";
        case AboutOption::copyright:
            return "About__Copyright";
        case AboutOption::privacyPolicy:
            return "About__PrivacyPolicy";
        case AboutOption::termsOfUse:
            return "About__TermsOfUse";
        case AboutOption::deviceFingerprint:
            return "About__DeviceFingerprint";
        case AboutOption::devicePublicKey:
            return "About__DevicePublicKey";
    }
    return "";
}

std::optional<ImageKeys> icon(AboutOption option) {
    switch (option) {
        case AboutOption::rateMe:
            return ImageKeys::icRateMe;
        case AboutOption::ourApps:
            return ImageKeys::icOurApps;
        case AboutOption::email:
            return ImageKeys::icEmail;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<std::shared_ptr<IViewConfigurator>> AboutOperator::makeRows(
    const std::vector<AboutOption>& options) const {
    const auto strings = StringTable::main();
    std::vector<std::shared_ptr<IViewConfigurator>> rows;
    for (AboutOption option : options) {
        const std::string title = strings->localized(titleKey(option));
        if (option == AboutOption::version) {
            rows.push_back(makeConfigurator<AboutInfoCell>(
                AboutInfoModel{title, aboutService_->environment().appVersion()}));
        } else if (option == AboutOption::deviceFingerprint ||
                   option == AboutOption::devicePublicKey) {
            const auto identity = aboutService_->deviceIdentity();
            const std::string info = !identity ? strings->localized("About__NoDeviceKey")
                                     : option == AboutOption::deviceFingerprint
                                         ? identity->fingerprint
                                         : identity->publicKey;
            rows.push_back(makeConfigurator<AboutInfoCell>(AboutInfoModel{title, info}));
        } else if (option == AboutOption::copyright) {
            rows.push_back(makeConfigurator<AboutInfoCell>(AboutInfoModel{title, kCopyright}));
        } else {
            rows.push_back(makeConfigurator<SingleLineCell>(
                SingleLineModel{title, std::nullopt, icon(option), true}));
        }
    }
    return rows;
}

}  // namespace trovix
