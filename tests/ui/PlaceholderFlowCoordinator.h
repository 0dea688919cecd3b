#pragma once

#include <QString>
#include <functional>

#include "UI/BaseNavigationCoordinator.h"

namespace trovix {

// A presented flow whose screens are not built yet: one screen with the flow's title, a short
// summary of what it will manage, and Done, which ends the flow.
class PlaceholderFlowCoordinator final : public BaseNavigationCoordinator {
public:
    PlaceholderFlowCoordinator(BaseNavigationController* navigation, QString title,
                               std::function<QString()> summary)
        : BaseNavigationCoordinator(navigation),
          title_(std::move(title)),
          summary_(std::move(summary)) {}

    void start() override;

private:
    QString title_;
    std::function<QString()> summary_;
};

}  // namespace trovix
