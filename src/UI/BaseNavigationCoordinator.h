#pragma once

#include <QPointer>

#include "UI/BaseCoordinator.h"
#include "UI/BaseNavigationController.h"

namespace trovix {

// A coordinator that runs inside a navigation controller it does not own.
class BaseNavigationCoordinator : public BaseCoordinator {
public:
    explicit BaseNavigationCoordinator(BaseNavigationController* navigation)
        : navigation(navigation) {}

    QPointer<BaseNavigationController> navigation;
};

}  // namespace trovix
