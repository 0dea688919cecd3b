#pragma once

#include <memory>

#include "Modules/Main/Recorder/RecorderAssembler.h"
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

    static RecorderViewController* assemble(const RecordingEngineAssembler::Machine& machine,
                                            IObjectsContainer& container,
                                            std::shared_ptr<ILogWriter> logger,
                                            std::shared_ptr<IMainQueue> mainQueue,
                                            RecorderPresenter::Callbacks callbacks,
                                            bool recordWhenShown = false, Impacts impacts = {});
};

}  // namespace trovix
