#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/SetActor/SetActor.h"
#include "Flow/App/AppCoordinator.h"
#include "Flow/App/AppWindow.h"
#include "Flow/Launch/LaunchSequence.h"
#include "Flow/Launch/RecorderOptions.h"
#include "Platform/Dispatch/IMainQueue.h"

class QGuiApplication;

namespace trovix {

class SegmentEvidence;
class CardHealth;

class PhoneAccessService;

// The top of the application: the launch (window, settings, logger, launch steps), the
// application coordinator, and the application's activation and end.
class AppDelegate final {
public:
    enum class Options { becomeActive, becomeInactive };

    // What the application is built from; a factory left empty is the application's own.
    struct Setup {
        RecorderOptions options;
        std::vector<std::string> arguments;
        IObjectsContainer* container = nullptr;
        std::shared_ptr<IMainQueue> mainQueue;
        std::shared_ptr<ILaunchCoordinatorFactory> launchFactory;
        std::shared_ptr<IMainCoordinatorFactory> mainFactory;
    };

    AppDelegate() = default;
    ~AppDelegate();

    bool didFinishLaunching(Setup setup);
    void willEnterForeground();
    void didBecomeActive();
    // The application is ending: an open segment is finished first.
    void willTerminate();

    // Follows Qt's application state: back from hidden or suspended is a return to the
    // foreground; every return to active is an activation.
    void followApplicationState(QGuiApplication& application);

    AppWindow* window() const { return window_.get(); }
    const std::shared_ptr<AppCoordinator>& appCoordinator() const { return appCoordinator_; }
    const SetActor<Options>& currentOptions() const { return currentOptions_; }
    const std::optional<LaunchedServices>& launched() const { return launched_; }

private:
    SetActor<Options> currentOptions_;
    std::unique_ptr<AppWindow> window_;
    std::shared_ptr<AppCoordinator> appCoordinator_;
    std::optional<LaunchedServices> launched_;
    std::shared_ptr<PhoneAccessService> phoneAccess_;
    std::shared_ptr<SegmentEvidence> evidence_;  // the last segment is chained before the end
    std::shared_ptr<CardHealth> card_;
};

}  // namespace trovix
