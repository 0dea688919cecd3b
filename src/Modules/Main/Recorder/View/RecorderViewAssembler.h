#pragma once

#include <memory>

#include "Modules/Main/Recorder/RecorderAssembler.h"
#include "Platform/Input/KeyWatcher.h"
#include "Platform/Power/PowerSupply.h"
#include "Platform/Sensors/Accelerometer.h"
#include "Utils/Settings/ImpactSensitivity.h"

namespace trovix {

class RecorderViewController;

// The application's recorder screen: the view controller from its form, the module on the
// recording engine (the one trovix-record drives directly), wired
// both ways, and the screen kept lit while it is shown.
class RecorderViewAssembler {
public:
    // The accelerometer whose impacts keep moments, and how hard a jolt must be (none: the
    // stored sensitivity).
    struct Impacts {
        AccelerometerSource accelerometer;
        std::optional<ImpactSensitivity> sensitivity;
    };

    // Parking mode: on or off for the run (none: the stored setting), how long the car stands
    // first (none: 10 minutes), the key held while parked, the ignition's power supply (and
    // the folder the kernel lists the supplies in), whether standing still parks (none: the
    // stored setting).
    struct Parking {
        std::optional<bool> on;
        std::optional<double> after;
        std::optional<KeySpec> key;
        IgnitionSource ignition;
        std::optional<bool> whenStill;
        std::filesystem::path powerSupplies;  // empty: kPowerSupplyClass
    };

    static RecorderViewController* assemble(const RecordingEngineAssembler::Machine& machine,
                                            IObjectsContainer& container,
                                            std::shared_ptr<ILogWriter> logger,
                                            std::shared_ptr<IMainQueue> mainQueue,
                                            RecorderPresenter::Callbacks callbacks,
                                            bool recordWhenShown = false, Impacts impacts = {},
                                            Parking parking = {});
};

}  // namespace trovix
