#include "Modules/Main/Recorder/View/RecorderViewAssembler.h"

#include "Modules/Main/Recorder/View/RecorderViewController.h"

namespace trovix {

RecorderViewController* RecorderViewAssembler::assemble(
    const RecordingEngineAssembler::Machine& machine, IObjectsContainer& container,
    std::shared_ptr<ILogWriter> logger, std::shared_ptr<IMainQueue> mainQueue,
    RecorderPresenter::Callbacks callbacks, bool recordWhenShown) {
    auto* controller = new RecorderViewController();
    controller->setModule(RecorderAssembler::assemble(
        RecordingEngineAssembler::assemble(machine, container, logger, std::move(mainQueue)),
        container, std::move(callbacks), controller->output()));
    controller->setScreenSaverInhibitor(std::make_unique<ScreenSaverInhibitor>(std::move(logger)));
    controller->setRecordsWhenShown(recordWhenShown);
    return controller;
}

}  // namespace trovix
