/*
 * Leads the user through a fixed list of pages, with stepIndex_ as the only record of the
 * position. Showing a step makes a page, fills it and pushes it; the page's onNext calls next,
 * which shows the following step or finishes the flow.
 */
#include "Flow/Onboarding/OnboardingCoordinator.h"

#include "Platform/Fatal/Fatal.h"
#include "UI/Localized.h"

namespace trovix {
OnboardingCoordinator::OnboardingCoordinator(BaseNavigationController* navigation,
                                             std::shared_ptr<IAnalyticsService> analytics,
                                             std::shared_ptr<IOnboardingCoordinatorFactory> factory)
    : BaseNavigationCoordinator(navigation),
      analytics_(std::move(analytics)),
      factory_(std::move(factory)),
      steps_{
          {localized("Onboarding__Overlay_Title"), ImageKeys::onboardingOverlay,
           localized("Onboarding__Overlay_Description")},
          {localized("Onboarding__Loop_Title"), ImageKeys::onboardingLoop,
           localized("Onboarding__Loop_Description")},
          {localized("Onboarding__Export_Title"), ImageKeys::onboardingExport,
           localized("Onboarding__Export_Description")},
      } {}

void OnboardingCoordinator::showCurrentStep() {
    // Guards direct calls after the end: with three steps, index 3 stops the program. next() tests
    // the same bound first and finishes instead.
    if (stepIndex_ >= steps_.size()) {
        fatal("No onboarding step " + std::to_string(stepIndex_));
    }
    showStep(steps_[stepIndex_]);
}

void OnboardingCoordinator::showStep(const OnboardingStepViewController::Content& content) {
    auto* page = factory_->makeStep();
    page->content = content;
    // Held weakly, so a page that outlives the coordinator does nothing when pressed.
    page->onNext = [weak = weakSelf(this)] {
        if (auto self = weak.lock()) {
            self->next();
        }
    };
    if (navigation) {
        navigation->push(page, true);
    } else {
        // Without a navigation controller nothing takes the page over, so it is deleted here.
        delete page;
    }
    analytics_->logOnboardingStep(static_cast<int>(stepIndex_));
}

void OnboardingCoordinator::next() {
    ++stepIndex_;
    if (stepIndex_ >= steps_.size()) {
        finish();
        return;
    }
    showCurrentStep();
}

}  // namespace trovix
