#pragma once

#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Engine/RecordingEngineAssembler.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"

namespace trovix {

// The recorder screen's module: its presenter and interactor on the recording engine.
struct RecorderModule {
    RecordingEngineParts engine;
    std::shared_ptr<RecorderInteractor> interactor;
    std::shared_ptr<RecorderPresenter> presenter;
    std::shared_ptr<IRecordingEngineObserver> fleetWatch;  // where the car belongs to a fleet
};

// Builds the recorder screen's module on an engine and wires it to the view.
class RecorderAssembler {
public:
    static RecorderModule assemble(RecordingEngineParts engine, IObjectsContainer& container,
                                   RecorderPresenter::Callbacks callbacks,
                                   std::weak_ptr<RecorderPresenterOutput> view);
};

}  // namespace trovix
