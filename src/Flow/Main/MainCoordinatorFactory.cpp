/*
 * Builds the recorder screen and the two coordinators the main flow opens over it, handing each
 * the container and the pieces it depends on. The recorder is shaped by the launch options, which
 * pass through as they are: a choice left unset stays unset here and is settled further in. The
 * records and settings flows are made anew on each call, with their own factories, around the
 * navigation controller the caller supplies.
 */
#include "Flow/Main/MainCoordinatorFactory.h"

#include "Flow/Launch/LocationChoice.h"
#include "Flow/Records/RecordsCoordinator.h"
#include "Flow/Settings/SettingsCoordinator.h"
#include "Modules/Main/Recorder/View/RecorderViewAssembler.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "Platform/Desktop/XdgDesktopLauncher.h"
#include "UI/Localized.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {
BaseController* MainCoordinatorFactory::makeRecorder(RecorderCallbacks callbacks) {
    // onSettings goes into two slots, so it is copied; moving it into the first would leave the
    // second without a usable callback. The other callbacks are used once each and can be moved.
    return RecorderViewAssembler::assemble(
        {options_.sources, makeLocationManager(options_.gps, mainQueue_, logger_),
         options_.renderer, options_.keptSeconds},
        container_, logger_, mainQueue_,
        // No system settings page on a car computer: the alerts' "Settings" opens our own.
        RecorderPresenter::Callbacks{std::move(callbacks.onVideos), callbacks.onSettings,
                                     std::move(callbacks.onRecorded), callbacks.onSettings, nullptr,
                                     std::move(callbacks.onPlayIncident)},
        options_.recordAtStart,
        RecorderViewAssembler::Impacts{options_.accelerometer, options_.impactSensitivity},
        RecorderViewAssembler::Parking{options_.parkingMode,
                                       options_.parkingAfter,
                                       options_.parkingKey,
                                       options_.ignition,
                                       options_.parkingWhenStill,
                                       {}});
}

std::shared_ptr<BaseCoordinator> MainCoordinatorFactory::makeRecords(
    BaseNavigationController* navigation) {
    return std::make_shared<RecordsCoordinator>(
        navigation, std::make_shared<RecordsCoordinatorFactory>(), container_);
}

std::shared_ptr<BaseCoordinator> MainCoordinatorFactory::makeSettings(
    BaseNavigationController* navigation, std::shared_ptr<IAnalyticsService>) {
    // What depends on the desktop, opening things outside the program and picking the log file, is
    // passed in here, so the coordinator itself is not tied to one way of doing it.
    return std::make_shared<SettingsCoordinator>(
        navigation, container_, std::make_shared<SettingsCoordinatorFactory>(),
        SettingsCoordinator::Platform{std::make_shared<XdgDesktopLauncher>(),
                                      SettingsCoordinator::pickLogFile});
}

}  // namespace trovix
