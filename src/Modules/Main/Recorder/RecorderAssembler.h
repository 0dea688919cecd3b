#pragma once

#include <memory>
#include <string>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Logging/ILogWriter.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"
#include "Modules/Main/Recorder/RecordingCounters.h"
#include "Platform/Capture/CaptureSources.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"
#include "Render/Compositor.h"
#include "Render/RenderFactory.h"
#include "Services/CameraSession/CameraSession.h"

namespace trovix {

// The recorder module: the view's presenter and what stands behind it. The counters follow
// every frame for the status line and the benchmarks.
struct RecorderModule {
    std::shared_ptr<CameraSession> camera;
    std::shared_ptr<Compositor> compositor;
    std::shared_ptr<RecorderInteractor> interactor;
    std::shared_ptr<RecorderPresenter> presenter;
    std::shared_ptr<RecordingCounters> counters;
    std::string renderDescription;
};

// Builds the recorder module as both programs do: the presenter with the callbacks, the camera
// session (back camera, yCbCr), the compositor, the writer and the location service, the use
// case, the interactor with the shared services from the container, all wired to the view the
// program gives (the application's screen, or trovix-record's headless one).
class RecorderAssembler {
public:
    struct Machine {
        CaptureSources sources;
        std::shared_ptr<ILocationManager> locationManager;
        std::optional<RendererKind> renderer;
    };

    static RecorderModule assemble(const Machine& machine, IObjectsContainer& container,
                                   std::shared_ptr<ILogWriter> logger,
                                   std::shared_ptr<IMainQueue> mainQueue,
                                   RecorderPresenter::Callbacks callbacks,
                                   std::weak_ptr<RecorderPresenterOutput> view);
};

}  // namespace trovix
