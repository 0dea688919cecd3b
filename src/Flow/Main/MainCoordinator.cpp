/*
 * Drives the main flow around the recorder screen, which start() embeds in the root controller and
 * whose callbacks open the records or the settings, or ask for a review. Both flows pass through
 * present(), which admits one at a time, adds it as a child coordinator and starts it. When a flow
 * finishes, closeFlow() dismisses its screens and then removes the child. The root controller can
 * be destroyed elsewhere, so its pointer is checked before use.
 */
#include "Flow/Main/MainCoordinator.h"

#include "Flow/Records/RecordsCoordinator.h"
#include "Services/StoreReview/IStoreReviewService.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationBarStyle.h"

namespace trovix {

void MainCoordinator::start() {
    const auto weak = weakSelf(this);
    // The callbacks fill RecorderCallbacks by position. The first three share a signature, so
    // swapping two would still compile and open the wrong flow.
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
        [weak](const std::string& incident) {
            if (auto self = weak.lock()) {
                self->showRecords(incident);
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

void MainCoordinator::showRecords(const std::optional<std::string>& play) {
    auto* navigation = makeStyledNavigation();
    navigation->setObjectName(QStringLiteral("RecordsNavigation"));
    auto flow = factory_->makeRecords(navigation);
    // Read before present(), which changes the answer: afterwards a controller is presented
    // whether this flow was admitted or refused.
    const bool shown = rootController_ && !rootController_->presentedController() && flow;
    present(flow, navigation);
    if (shown && play) {
        if (auto records = std::dynamic_pointer_cast<RecordsCoordinator>(flow)) {
            // By now start() has pushed the list, so the incident opens on top of it.
            records->playIncident(*play);
        }
    }
}

void MainCoordinator::showSettings() {
    auto* navigation = makeStyledNavigation();
    navigation->setObjectName(QStringLiteral("SettingsNavigation"));
    present(factory_->makeSettings(navigation, analytics_), navigation);
}

void MainCoordinator::present(std::shared_ptr<BaseCoordinator> flow,
                              BaseNavigationController* navigation) {
    if (!rootController_ || rootController_->presentedController() || !flow) {
        delete navigation;  // one flow at a time: the presented one covers the recorder
        return;
    }
    // The flow owns this callback, so it refers to itself weakly; a shared pointer here would keep
    // it alive forever.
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
    if (flow.expired() || !rootController_) {
        return;
    }
    // Dismissed first; the coordinator goes once its screens are off.
    rootController_->dismiss(true, [weak = weakSelf(this), flow] {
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
