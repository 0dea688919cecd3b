/*
 * Declares the factory that gives the main flow its recorder screen and its records and settings
 * coordinators, and that stores the launch options and shared services for building them.
 */
#pragma once

#include "Core/Logging/ILogWriter.h"
#include "Flow/Launch/RecorderOptions.h"
#include "Flow/Main/MainCoordinator.h"
#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

class MainCoordinatorFactory final : public IMainCoordinatorFactory {
public:
    MainCoordinatorFactory(RecorderOptions options, IObjectsContainer& container,
                           std::shared_ptr<ILogWriter> logger,
                           std::shared_ptr<IMainQueue> mainQueue)
        : options_(std::move(options)),
          container_(container),
          logger_(std::move(logger)),
          mainQueue_(std::move(mainQueue)) {}

    BaseController* makeRecorder(RecorderCallbacks callbacks) override;
    std::shared_ptr<BaseCoordinator> makeRecords(BaseNavigationController* navigation) override;
    std::shared_ptr<BaseCoordinator> makeSettings(
        BaseNavigationController* navigation,
        std::shared_ptr<IAnalyticsService> analytics) override;

private:
    RecorderOptions options_;
    // Held by reference and not owned, so the container has to outlive this factory.
    IObjectsContainer& container_;
    // Shared with whoever else logs; the constructor moves its by-value arguments in, so no extra
    // reference count is taken.
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<IMainQueue> mainQueue_;
};

}  // namespace trovix
