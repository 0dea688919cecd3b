#include "Flow/LaunchScreen/LaunchCoordinator.h"

#include <QTimer>

#include "Platform/Defaults/IDefaultsDomain.h"
#include "Platform/Fatal/Fatal.h"
#include "UI/Localized.h"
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

// Settings that cannot be saved bring the introduction back at every start: once it has been
// walked, the driver is told why rather than left to wonder.
void LaunchCoordinator::tellIfSettingsAreNotKept(const IObjectsContainer& container,
                                                 BaseController* over) {
    const auto domain = container.resolveOptional<IDefaultsDomain>();
    if (!over || !domain || domain->keepsChanges()) {
        return;
    }
    // Once the screens being set up now are in place, over them.
    QTimer::singleShot(0, over, [over] {
        over->showAlert(localized("Alert__SettingsNotKept_Title"),
                        localized("Alert__SettingsNotKept_Message"), AlertStyle::alert,
                        {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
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
        self->walkedOnboarding_ = true;
        if (!self->onFinish && self->rootController_) {
            // Laid over the recorder: it stays, and tells. Otherwise the next flow's screen does.
            tellIfSettingsAreNotKept(self->container_, self->rootController_);
        }
    };
    onboarding->showCurrentStep();
    rootController_->present(navigation, true);
}

}  // namespace trovix
