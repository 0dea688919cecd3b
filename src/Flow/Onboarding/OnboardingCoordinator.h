/*
 * Declares the coordinator that steps through the onboarding pages and the factory it gets each
 * page from. The coordinator owns the texts, images and position, while the factory only makes
 * blank pages, so a different page can be supplied without touching the order of steps.
 */
#pragma once

#include <memory>
#include <vector>

#include "Modules/Onboarding/Step/View/OnboardingStepViewController.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "UI/BaseNavigationCoordinator.h"

namespace trovix {

class IOnboardingCoordinatorFactory {
public:
    virtual ~IOnboardingCoordinatorFactory() = default;
    // Returns a new page that the caller must hand on or delete.
    virtual OnboardingStepViewController* makeStep() = 0;
};

class OnboardingCoordinatorFactory final : public IOnboardingCoordinatorFactory {
public:
    OnboardingStepViewController* makeStep() override { return new OnboardingStepViewController(); }
};

// Three pages, one per Continue, never backwards; Continue on the last ends the flow.
class OnboardingCoordinator final : public BaseNavigationCoordinator {
public:
    OnboardingCoordinator(BaseNavigationController* navigation,
                          std::shared_ptr<IAnalyticsService> analytics,
                          std::shared_ptr<IOnboardingCoordinatorFactory> factory);

    void start() override { showCurrentStep(); }
    void showCurrentStep();
    void next();

    std::size_t stepIndex() const { return stepIndex_; }
    const std::vector<OnboardingStepViewController::Content>& steps() const { return steps_; }

private:
    void showStep(const OnboardingStepViewController::Content& content);

    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<IOnboardingCoordinatorFactory> factory_;
    // Runs from 0 up to steps_.size(); the size itself means that the last page has been passed.
    std::size_t stepIndex_ = 0;
    std::vector<OnboardingStepViewController::Content> steps_;
};

}  // namespace trovix
