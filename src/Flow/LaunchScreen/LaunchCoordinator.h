#pragma once

#include <QPointer>
#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Flow/LaunchScreen/LaunchFacade.h"
#include "Flow/LaunchScreen/LaunchViewController.h"
#include "Flow/Onboarding/OnboardingCoordinator.h"
#include "UI/BaseCoordinator.h"
#include "UI/BaseNavigationController.h"

namespace trovix {

class ILaunchCoordinatorFactory {
public:
    virtual ~ILaunchCoordinatorFactory() = default;
    virtual LaunchViewController* makeLaunchController() = 0;
    virtual std::shared_ptr<OnboardingCoordinator> makeOnboarding(
        BaseNavigationController* navigation, std::shared_ptr<IAnalyticsService> analytics) = 0;
};

class LaunchCoordinatorFactory final : public ILaunchCoordinatorFactory {
public:
    LaunchViewController* makeLaunchController() override;
    std::shared_ptr<OnboardingCoordinator> makeOnboarding(
        BaseNavigationController* navigation,
        std::shared_ptr<IAnalyticsService> analytics) override;
};

// Shows the launch screen in the root controller and, every time it appears, asks the facade
// whether onboarding comes first; when it does not, the launch flow is over.
class LaunchCoordinator final : public BaseCoordinator {
public:
    LaunchCoordinator(BaseController* rootController,
                      std::shared_ptr<ILaunchCoordinatorFactory> factory,
                      std::shared_ptr<ILaunchFacade> launchFacade, IObjectsContainer& container)
        : rootController_(rootController),
          factory_(std::move(factory)),
          launchFacade_(std::move(launchFacade)),
          container_(container) {}

    void start() override;

    LaunchViewController* launchController() const { return launchController_; }
    // The onboarding alone, presented over what the root shows (a recorder that records from
    // the first launch); the launch screen is not shown and the flow does not finish.
    void showOnboarding();
    // Whether the onboarding was walked to its end in this run.
    bool walkedOnboarding() const { return walkedOnboarding_; }
    // An alert over `over` when changes to the settings are not kept (their folder cannot be
    // written); nothing otherwise.
    static void tellIfSettingsAreNotKept(const IObjectsContainer& container, BaseController* over);

private:
    void checkLaunchState();

    QPointer<BaseController> rootController_;
    QPointer<LaunchViewController> launchController_;
    std::shared_ptr<ILaunchCoordinatorFactory> factory_;
    std::shared_ptr<ILaunchFacade> launchFacade_;
    IObjectsContainer& container_;
    bool walkedOnboarding_ = false;
};

}  // namespace trovix
