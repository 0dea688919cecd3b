#pragma once

#include <functional>
#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

enum class LaunchState { finished, onboarding };

class ILaunchFacade {
public:
    virtual ~ILaunchFacade() = default;
    // Calls `completion` exactly once, before returning.
    virtual void checkLaunchState(const std::function<void(LaunchState)>& completion) = 0;
};

// Decides between onboarding and the main flow from the user's two flags; before letting the
// main flow start it refreshes the analytics user properties.
class LaunchFacade final : public ILaunchFacade {
public:
    LaunchFacade(std::shared_ptr<IUserSettings> settings,
                 std::shared_ptr<IAnalyticsService> analytics, IObjectsContainer& container)
        : settings_(std::move(settings)), analytics_(std::move(analytics)), container_(container) {}

    void checkLaunchState(const std::function<void(LaunchState)>& completion) override;

private:
    void refreshAnalyticsProperties();

    std::shared_ptr<IUserSettings> settings_;
    std::shared_ptr<IAnalyticsService> analytics_;
    IObjectsContainer& container_;
};

}  // namespace trovix
