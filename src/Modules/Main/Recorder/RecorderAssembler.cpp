#include "Modules/Main/Recorder/RecorderAssembler.h"

#include "Engine/FleetEngineWatch.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/FleetUpload/FleetText.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

RecorderModule RecorderAssembler::assemble(RecordingEngineParts engine,
                                           IObjectsContainer& container,
                                           RecorderPresenter::Callbacks callbacks,
                                           std::weak_ptr<RecorderPresenterOutput> view) {
    RecorderModule module;
    engine.engine->setWaitsForAMissingCamera(true);  // the driver asked: it records once it can
    module.interactor = std::make_shared<RecorderInteractor>(
        engine.engine, container.resolve<IRecordingSettings>(), container.resolve<IUserSettings>(),
        container.resolve<IRecordsManager>());
    module.engine = std::move(engine);
    module.presenter = RecorderPresenter::make(std::move(callbacks), StringTable::main());
    module.presenter->setView(std::move(view));
    module.presenter->setInteractor(module.interactor);
    if (const auto fleet = container.resolveOptional<FleetUploader>()) {
        module.fleetWatch = std::make_shared<FleetEngineWatch>(fleet);
        module.engine.engine->addObserver(module.fleetWatch);
        module.presenter->setFleetWaiting([fleet, strings = StringTable::main()] {
            const FleetUploadStatus status = fleet->status();
            return status.state == FleetUploadStatus::State::uploading
                       ? fleetWaitingText(status.incidentsWaiting, status.bytesWaiting, *strings)
                       : std::string();
        });
    }
    if (const auto card = container.resolveOptional<CardHealth>()) {
        module.presenter->setCardWarning([card, strings = StringTable::main()] {
            const auto check = card->status().lastCheck;
            if (!check || check->outcome == ReadBackResult::Outcome::passed) {
                return std::string();
            }
            return strings->localized(check->outcome == ReadBackResult::Outcome::mismatch
                                          ? "Settings__Card_CheckMismatch"
                                          : "Settings__Card_CheckUnreadable");
        });
    }
    module.interactor->setOutput(module.presenter);
    return module;
}

}  // namespace trovix
