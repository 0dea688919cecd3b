#pragma once

#include <QPointer>
#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/SetActor/SetActor.h"
#include "Flow/App/AppWindow.h"
#include "Flow/LaunchScreen/LaunchCoordinator.h"
#include "Flow/Main/MainCoordinator.h"
#include "UI/BaseCoordinator.h"

namespace trovix {

// Owns the window's flow: the launch flow first, replaced by the main flow once it finishes;
// it never goes back.
class AppCoordinator final : public BaseCoordinator {
public:
    enum class Options { launchFinished };

    struct Factories {
        std::shared_ptr<ILaunchCoordinatorFactory> launch;
        std::shared_ptr<IMainCoordinatorFactory> main;
    };

    AppCoordinator(AppWindow* window, IObjectsContainer& container, Factories factories)
        : window_(window), container_(container), factories_(std::move(factories)) {}

    void start() override;
    // `--record`: the recorder records from the first launch, the onboarding laid over it.
    void setRecordsAtStart(bool records) { recordsAtStart_ = records; }
    // Activation after launch has no further work; before the launch flow ends, none at all.
    void didBecomeActive();

    const SetActor<Options>& currentOptions() const { return currentOptions_; }
    std::shared_ptr<MainCoordinator> mainCoordinator() const;

private:
    void launchFinished(const std::weak_ptr<LaunchCoordinator>& launch);
    BaseController* makeRootController() const;

    QPointer<AppWindow> window_;
    IObjectsContainer& container_;
    Factories factories_;
    SetActor<Options> currentOptions_;
    bool recordsAtStart_ = false;
};

}  // namespace trovix
