#pragma once

#include <memory>
#include <vector>

#include "Services/About/IAboutService.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

enum class AboutOption {
    rateMe,
    ourApps,
    email,
    version,
    copyright,
    privacyPolicy,
    termsOfUse,
    deviceFingerprint,
    devicePublicKey,
};

// The About screen's two groups of rows, in screen order.
inline const std::vector<std::vector<AboutOption>>& aboutGroups() {
    static const std::vector<std::vector<AboutOption>> groups{
        {AboutOption::rateMe, AboutOption::ourApps, AboutOption::email},
        {AboutOption::version, AboutOption::copyright, AboutOption::privacyPolicy,
         AboutOption::termsOfUse, AboutOption::deviceFingerprint, AboutOption::devicePublicKey}};
    return groups;
}

class IAboutOperator {
public:
    virtual ~IAboutOperator() = default;
    virtual std::vector<std::shared_ptr<IViewConfigurator>> makeRows(
        const std::vector<AboutOption>& options) const = 0;
};

class AboutOperator final : public IAboutOperator {
public:
    explicit AboutOperator(std::shared_ptr<IAboutService> aboutService)
        : aboutService_(std::move(aboutService)) {}

    std::vector<std::shared_ptr<IViewConfigurator>> makeRows(
        const std::vector<AboutOption>& options) const override;

    static constexpr const char* kCopyright = "Quillmoor";

private:
    std::shared_ptr<IAboutService> aboutService_;
};

}  // namespace trovix
