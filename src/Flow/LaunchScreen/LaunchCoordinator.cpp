#include "Flow/LaunchScreen/LaunchCoordinator.h"

#include "Platform/Fatal/Fatal.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

LaunchViewController* LaunchCoordinatorFactory::makeLaunchController() {
    return new LaunchViewController();
}

std::shared_ptr<OnboardingCoordinator> LaunchCoordinatorFactory::makeOnboarding(
    BaseNavigationController* navigation, std::shared_ptr<IAnalyticsService> analytics) {
    return std::make_shared<OnboardingCoordinator>(
        navigation, std::move(analytics), std::make_shared<OnboardingCoordinatorFactory>());
}

void LaunchCoordinator::start() {
    if (!rootController_) {
        fatal("The launch flow has no root controller");
    }
    auto* launch = factory_->makeLaunchController();
    launch->onAppear = [weak = weakSelf(this)] {
        if (auto self = weak.lock()) {
            self->checkLaunchState();
        }
    };
    launchController_ = launch;
    launch->setAttribute(Qt::WA_TransparentForMouseEvents);  // a static screen takes no touch
    rootController_->addChildController(launch);
}

void LaunchCoordinator::checkLaunchState() {
    launchFacade_->checkLaunchState([this](LaunchState state) {
        if (state == LaunchState::onboarding) {
            showOnboarding();
        } else {
            finish();
        }
    });
}

void LaunchCoordinator::showOnboarding() {
    if (!children().empty()) {
        return;  // already shown (an appearance while it slides in)
    }
    const auto settings = container_.resolve<IUserSettings>();
    const auto analytics = container_.resolve<IAnalyticsService>();
    auto* navigation = new BaseNavigationController();
    navigation->setObjectName(QStringLiteral("OnboardingNavigation"));
    navigation->setNavigationBarHidden(true);
    auto onboarding = factory_->makeOnboarding(navigation, analytics);
    addChild(onboarding);
    onboarding->onFinish = [weakSelf = weakSelf(this),
                            weakOnboarding = std::weak_ptr<OnboardingCoordinator>(onboarding),
                            settings] {
        auto self = weakSelf.lock();
        auto finished = weakOnboarding.lock();
        if (!self || !finished) {
            return;
        }
        settings->setIsOnboardingShowed(true);
        self->removeChild(finished.get());
        if (self->rootController_) {
            self->rootController_->dismiss(true);
        }
    };
    onboarding->showCurrentStep();
    rootController_->present(navigation, true);
}

}  // namespace trovix
