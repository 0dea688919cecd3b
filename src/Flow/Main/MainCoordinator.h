#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "UI/BaseController.h"
#include "UI/BaseCoordinator.h"
#include "UI/BaseNavigationController.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

class IMainCoordinatorFactory {
public:
    struct RecorderCallbacks {
        std::function<void()> onVideos;
        std::function<void()> onSettings;
        std::function<void()> onRecorded;
        // Videos, playing the incident of this id.
        std::function<void(const std::string&)> onPlayIncident;
    };
    virtual ~IMainCoordinatorFactory() = default;
    virtual BaseController* makeRecorder(RecorderCallbacks callbacks) = 0;
    // The coordinator makes the navigation controller and passes it in for the flow to use; a null
    // result makes present() drop the request.
    virtual std::shared_ptr<BaseCoordinator> makeRecords(BaseNavigationController* navigation) = 0;
    virtual std::shared_ptr<BaseCoordinator> makeSettings(
        BaseNavigationController* navigation, std::shared_ptr<IAnalyticsService> analytics) = 0;
};

// The main flow: the recorder screen embedded in the root controller; the records browser and
// the settings presented full screen over it in their own navigation controllers; a review
// request after every recording the user stops.
class MainCoordinator final : public BaseCoordinator {
public:
    MainCoordinator(BaseController* rootController, std::shared_ptr<IUserSettings> settings,
                    std::shared_ptr<IAnalyticsService> analytics,
                    std::shared_ptr<IMainCoordinatorFactory> factory, IObjectsContainer& container)
        : rootController_(rootController),
          settings_(std::move(settings)),
          analytics_(std::move(analytics)),
          factory_(std::move(factory)),
          container_(container) {}

    void start() override;

    // Videos; with `play`, that incident playing over the list.
    void showRecords(const std::optional<std::string>& play = std::nullopt);
    void showSettings();
    void recordingFinished();

    BaseController* recorderController() const { return recorder_; }
    BaseController* rootController() const { return rootController_; }

private:
    BaseNavigationController* makeStyledNavigation() const;
    // Ignored while the root already presents something.
    void present(std::shared_ptr<BaseCoordinator> flow, BaseNavigationController* navigation);
    void closeFlow(const std::weak_ptr<BaseCoordinator>& flow);

    // QPointer turns null when the controller is destroyed elsewhere, which is why the methods
    // test it before use.
    QPointer<BaseController> rootController_;
    QPointer<BaseController> recorder_;
    std::shared_ptr<IUserSettings> settings_;
    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<IMainCoordinatorFactory> factory_;
    // Held by reference, so the container must outlive this coordinator.
    IObjectsContainer& container_;
};

}  // namespace trovix
