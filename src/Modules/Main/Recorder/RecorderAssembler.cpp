#include "Modules/Main/Recorder/RecorderAssembler.h"

#include "Core/Logging/LogMacros.h"
#include "Modules/Main/Recorder/UseCase/RecordingUseCase.h"
#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Platform/Locale/SystemLocale.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Render/OverlayGeometry.h"
#include "Render/RenderFactory.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/Location/LocationService.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "Services/VideoWriter/VideoWriter.h"

namespace trovix {

RecorderModule RecorderAssembler::assemble(const Machine& machine, IObjectsContainer& container,
                                           std::shared_ptr<ILogWriter> logger,
                                           std::shared_ptr<IMainQueue> mainQueue,
                                           RecorderPresenter::Callbacks callbacks,
                                           std::weak_ptr<RecorderPresenterOutput> view) {
    RecorderModule module;
    module.counters = std::make_shared<RecordingCounters>();
    const auto settings = container.resolve<IRecordingSettings>();
    const CaptureSources& sources = machine.sources;
    module.camera = CameraSession::make(std::make_shared<GstCaptureBackend>(sources),
                                        std::make_shared<CameraCaptureDevice>(sources), mainQueue,
                                        CameraPosition::back, PixelFormat::yCbCr);
    const SystemLocale locale;
    Compositor::Dependencies renderInputs;
    renderInputs.overlayText = std::make_shared<OverlayText>(
        makeDateFormatter(locale.identifier()), makeNumberFormatter(locale.identifier()),
        container.resolve<IUnitsProvider>()->speedRepresenter());
    renderInputs.clock = std::make_shared<SystemWallClock>();
    renderInputs.fontAtlas = loadShippedFontAtlas();
    renderInputs.pixelFormat = module.camera->pixelFormat();
    module.compositor = makeRender(renderInputs, machine.renderer, module.renderDescription);
    TROVIX_LOG_INFO(logger, "Compositor: " + module.renderDescription);

    auto writer = std::make_shared<CountingVideoWriter>(
        std::make_shared<VideoWriter>(logger, container.resolve<IDeviceConfig>(),
                                      std::make_shared<GstAssetWriterFactory>(logger), mainQueue),
        module.counters);
    auto location = std::make_shared<LocationService>(logger, machine.locationManager);
    auto useCase = std::make_shared<RecordingUseCase>(
        module.camera, std::make_shared<CountingRender>(module.compositor, module.counters),
        location, writer, settings);
    module.interactor = std::make_shared<RecorderInteractor>(
        useCase,
        RecorderInteractor::Services{
            container.resolve<IRecordsManager>(), container.resolve<IDeviceStorageProvider>(),
            settings, container.resolve<IUserSettings>(), container.resolve<IPermissionsProvider>(),
            container.resolve<IAnalyticsService>(), logger, mainQueue});
    module.presenter = RecorderPresenter::make(std::move(callbacks), StringTable::main());
    module.presenter->setView(std::move(view));
    module.presenter->setInteractor(module.interactor);
    module.interactor->setOutput(module.presenter);

    std::weak_ptr<RecordingCounters> counters = module.counters;
    module.camera->videoBufferObserver().subscribe(
        module.counters, ObservableSubscriptionType::defaultType, false,
        Observable<SampleBufferRef>::ValueHandler([counters](const SampleBufferRef&) {
            if (auto alive = counters.lock()) {
                ++alive->captured;
            }
        }));
    return module;
}

}  // namespace trovix
