#pragma once

#include <memory>
#include <string>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Logging/ILogWriter.h"
#include "Flow/Launch/RecorderOptions.h"
#include "Flow/Launch/RecordingCounters.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Render/Compositor.h"
#include "Services/CameraSession/CameraSession.h"

namespace trovix {

// The recorder module as both programs build it: camera session, compositor, writer, location,
// use case, interactor and presenter, wired to the view the program gives it. The counters
// follow every frame for the status line and the benchmarks.
struct RecorderModule {
    std::shared_ptr<CameraSession> camera;
    std::shared_ptr<Compositor> compositor;
    std::shared_ptr<RecorderInteractor> interactor;
    std::shared_ptr<RecorderPresenter> presenter;
    std::shared_ptr<RecordingCounters> counters;
    std::string renderDescription;

    static RecorderModule build(const RecorderOptions& options, IObjectsContainer& container,
                                std::shared_ptr<ILogWriter> logger,
                                std::shared_ptr<IMainQueue> mainQueue,
                                RecorderPresenter::Callbacks callbacks,
                                std::weak_ptr<RecorderPresenterOutput> view);
};

}  // namespace trovix
