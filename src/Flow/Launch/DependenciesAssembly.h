#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Core/DIContainer/ILaunchConfigurable.h"
#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Environment/IEnvironmentProvider.h"
#include "Core/Logging/ILogWriter.h"
#include "Platform/Analytics/IAnalyticsPlatform.h"
#include "Platform/Capture/CameraCaptureDevice.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {

// The launch step that builds every long-lived shared service once and registers each under
// its interface, in a fixed order, before any screen is built.
class DependenciesAssembly final : public ILaunchConfigurable {
public:
    // What a phone takes from its platform and a Linux machine has to be told.
    struct Machine {
        std::filesystem::path documentsDirectory;
        std::shared_ptr<IAnalyticsPlatform> analyticsPlatform;
        CaptureSources captureSources;
        std::function<bool()> locationReachable;
        // Where the device key is kept; empty, nothing is signed.
        std::filesystem::path settingsDirectory = {};
        // The documents folder is on a drive of its own (a memory card): its folders are made
        // only while it is there, never under an empty mount point.
        bool documentsOnDrive = false;
    };

    DependenciesAssembly(IObjectsContainer& container,
                         std::shared_ptr<const IEnvironmentProvider> environment,
                         std::shared_ptr<DefaultsStorage> defaults,
                         std::shared_ptr<ILogWriter> logger, Machine machine)
        : container_(container),
          environment_(std::move(environment)),
          defaults_(std::move(defaults)),
          logger_(std::move(logger)),
          machine_(std::move(machine)) {}

    void configure(const LaunchOptions* options) override;

private:
    IObjectsContainer& container_;
    std::shared_ptr<const IEnvironmentProvider> environment_;
    std::shared_ptr<DefaultsStorage> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    Machine machine_;
};

}  // namespace trovix
