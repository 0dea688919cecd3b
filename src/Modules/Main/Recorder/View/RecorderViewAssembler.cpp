#include "Modules/Main/Recorder/View/RecorderViewAssembler.h"

#include "Engine/PhoneAccessService.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"

namespace trovix {

RecorderViewController* RecorderViewAssembler::assemble(
    const RecordingEngineAssembler::Machine& machine, IObjectsContainer& container,
    std::shared_ptr<ILogWriter> logger, std::shared_ptr<IMainQueue> mainQueue,
    RecorderPresenter::Callbacks callbacks, bool recordWhenShown) {
    auto* controller = new RecorderViewController();
    auto parts =
        RecordingEngineAssembler::assemble(machine, container, logger, std::move(mainQueue));
    // The phone page, where the application serves one, follows this screen's engine.
    if (const auto phoneAccess = container.resolveOptional<PhoneAccessService>()) {
        phoneAccess->attach(parts.engine,
                            [compositor = parts.compositor](Size fit, LiveView::Deliver deliver) {
                                compositor->requestStill({fit, std::move(deliver)});
                            });
    }
    controller->setModule(RecorderAssembler::assemble(std::move(parts), container,
                                                      std::move(callbacks), controller->output()));
    controller->setScreenSaverInhibitor(std::make_unique<ScreenSaverInhibitor>(std::move(logger)));
    controller->setRecordsWhenShown(recordWhenShown);
    return controller;
}

}  // namespace trovix
