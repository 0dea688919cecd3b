#include "Flow/App/AppCoordinator.h"

#include "Services/Analytics/IAnalyticsService.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

BaseController* AppCoordinator::makeRootController() const {
    auto* root = new BaseController();
    root->setObjectName(QStringLiteral("RootController"));
    root->setAttribute(Qt::WA_TranslucentBackground);
    return root;
}

void AppCoordinator::start() {
    auto facade = std::make_shared<LaunchFacade>(
        container_.resolve<IUserSettings>(), container_.resolve<IAnalyticsService>(), container_);
    if (recordsAtStart_) {
        // A car computer recording from power-on on a new card: no footage waits for someone
        // to walk the onboarding; it is laid over the recorder instead, which goes on recording.
        launchFinished({});
        if (!container_.resolve<IUserSettings>()->isOnboardingShowed()) {
            if (const auto main = mainCoordinator()) {
                auto onboarding = std::make_shared<LaunchCoordinator>(
                    main->rootController(), factories_.launch, facade, container_);
                addChild(onboarding);
                onboarding->showOnboarding();
            }
        }
        return;
    }
    BaseController* root = makeRootController();
    auto launch = std::make_shared<LaunchCoordinator>(root, factories_.launch, facade, container_);
    addChild(launch);
    launch->onFinish = [weak = weakSelf(this), launch = std::weak_ptr<LaunchCoordinator>(launch)] {
        if (auto self = weak.lock()) {
            self->launchFinished(launch);
        }
    };
    window_->setRootController(root);
    window_->makeKeyAndVisible();
    launch->start();
}

void AppCoordinator::launchFinished(const std::weak_ptr<LaunchCoordinator>& launch) {
    bool walkedOnboarding = false;
    if (auto finished = launch.lock()) {
        walkedOnboarding = finished->walkedOnboarding();
        removeChild(finished.get());
    }
    BaseController* root = makeRootController();
    auto main = std::make_shared<MainCoordinator>(root, container_.resolve<IUserSettings>(),
                                                  container_.resolve<IAnalyticsService>(),
                                                  factories_.main, container_);
    addChild(main);
    window_->setRootController(root);
    window_->makeKeyAndVisible();
    main->start();
    if (walkedOnboarding) {
        LaunchCoordinator::tellIfSettingsAreNotKept(container_, root);
    }
    currentOptions_.insert(Options::launchFinished);
}

void AppCoordinator::didBecomeActive() {
    // Nothing to do on activation, before or after the launch flow has finished.
}

std::shared_ptr<MainCoordinator> AppCoordinator::mainCoordinator() const {
    for (const auto& child : children()) {
        if (auto main = std::dynamic_pointer_cast<MainCoordinator>(child)) {
            return main;
        }
    }
    return nullptr;
}

}  // namespace trovix
