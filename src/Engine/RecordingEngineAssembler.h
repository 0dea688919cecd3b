#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Logging/ILogWriter.h"
#include "Engine/RecordingCounters.h"
#include "Engine/RecordingEngine.h"
#include "Platform/Capture/CaptureSources.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"
#include "Render/Compositor.h"
#include "Render/RenderFactory.h"
#include "Services/CameraSession/CameraSession.h"

namespace trovix {

// The engine on the real capture and writing pipelines, and the parts its front ends read:
// the counters follow every frame for status lines and benchmarks.
struct RecordingEngineParts {
    std::shared_ptr<CameraSession> camera;
    std::shared_ptr<Compositor> compositor;
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<RecordingCounters> counters;
    std::string renderDescription;
};

// Builds the engine as every front end uses it: the camera session (back camera, yCbCr), the
// compositor, the writer and the location service, the use case and the engine with the shared
// services from the container.
class RecordingEngineAssembler {
public:
    struct Machine {
        CaptureSources sources;
        std::shared_ptr<ILocationManager> locationManager;
        std::optional<RendererKind> renderer;
        std::optional<double> keptSeconds;  // RecordingEngine::setKeptSeconds; unset, its own
    };

    static RecordingEngineParts assemble(const Machine& machine, IObjectsContainer& container,
                                         std::shared_ptr<ILogWriter> logger,
                                         std::shared_ptr<IMainQueue> mainQueue);
};

}  // namespace trovix
