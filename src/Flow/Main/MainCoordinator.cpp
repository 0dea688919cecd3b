/*
 * Runs the recorder screen and opens the records and settings flows over it. Each flow gets a
 * fresh navigation controller and goes through present(), which admits one at a time and keeps the
 * coordinator as a child. The flow's onFinish leads to closeFlow(), which dismisses the screens
 * and then releases it.
 */
#include "Flow/Main/MainCoordinator.h"

#include "Services/StoreReview/IStoreReviewService.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationBarStyle.h"

namespace trovix {

void MainCoordinator::start() {
    // The callbacks hold the coordinator weakly, so the recorder does not keep it alive and a late
    // call does nothing.
    const auto weak = weakSelf(this);
    recorder_ = factory_->makeRecorder({
        [weak] {
            if (auto self = weak.lock()) {
                self->showRecords();
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->showSettings();
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->recordingFinished();
            }
        },
    });
    if (rootController_ && recorder_) {
        rootController_->addChildController(recorder_);
    }
}

BaseNavigationController* MainCoordinator::makeStyledNavigation() const {
    auto* navigation = new BaseNavigationController();
    NavigationDecorator::apply(NavigationBarStyle::main(), navigation->navigationBar());
    return navigation;
}

void MainCoordinator::showRecords() {
    auto* navigation = makeStyledNavigation();
    navigation->setObjectName(QStringLiteral("RecordsNavigation"));
    present(factory_->makeRecords(navigation), navigation);
}

void MainCoordinator::showSettings() {
    auto* navigation = makeStyledNavigation();
    navigation->setObjectName(QStringLiteral("SettingsNavigation"));
    present(factory_->makeSettings(navigation, analytics_), navigation);
}

// Takes over `navigation`: it is either presented or deleted here, so callers must not use it
// afterwards.
void MainCoordinator::present(std::shared_ptr<BaseCoordinator> flow,
                              BaseNavigationController* navigation) {
    if (!rootController_ || rootController_->presentedController() || !flow) {
        delete navigation;  // one flow at a time: the presented one covers the recorder
        return;
    }
    // The flow is captured weakly because it owns this callback; a shared pointer would make it
    // keep itself alive.
    flow->onFinish = [weak = weakSelf(this), flow = std::weak_ptr<BaseCoordinator>(flow)] {
        if (auto self = weak.lock()) {
            self->closeFlow(flow);
        }
    };
    addChild(flow);
    flow->start();
    rootController_->present(navigation, true);
}

void MainCoordinator::closeFlow(const std::weak_ptr<BaseCoordinator>& flow) {
    // Nothing is left to close if the flow has already been released or the root is destroyed.
    if (flow.expired() || !rootController_) {
        return;
    }
    // Dismissed first; the coordinator goes once its screens are off.
    rootController_->dismiss(true, [weak = weakSelf(this), flow] {
        // Both are locked again because either may have gone by the time the dismissal completes.
        auto self = weak.lock();
        auto finished = flow.lock();
        if (self && finished) {
            self->removeChild(finished.get());
        }
    });
}

void MainCoordinator::recordingFinished() {
    // Every recording the user stops asks once; the platform decides whether a prompt shows.
    container_.resolve<IStoreReviewService>()->askForReview();
}

}  // namespace trovix
