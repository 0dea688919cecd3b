#include "Engine/RecordingEngineAssembler.h"

#include "Core/Logging/LogMacros.h"
#include "Engine/RecordingUseCase.h"
#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Platform/Locale/SystemLocale.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Storage/LargestFile.h"
#include "Render/OverlayGeometry.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/IncidentClip/IncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/LocationService.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "Services/VideoWriter/VideoWriter.h"

namespace trovix {

RecordingEngineParts RecordingEngineAssembler::assemble(const Machine& machine,
                                                        IObjectsContainer& container,
                                                        std::shared_ptr<ILogWriter> logger,
                                                        std::shared_ptr<IMainQueue> mainQueue) {
    RecordingEngineParts parts;
    parts.counters = std::make_shared<RecordingCounters>();
    const auto settings = container.resolve<IRecordingSettings>();
    const CaptureSources& sources = machine.sources;
    const auto capture = std::make_shared<GstCaptureBackend>(sources);
    parts.camera = CameraSession::make(capture, std::make_shared<CameraCaptureDevice>(sources),
                                       mainQueue, CameraPosition::back, PixelFormat::yCbCr);
    const SystemLocale locale;
    Compositor::Dependencies renderInputs;
    renderInputs.overlayText = std::make_shared<OverlayText>(
        makeDateFormatter(locale.identifier()), makeNumberFormatter(locale.identifier()),
        container.resolve<IUnitsProvider>()->speedRepresenter());
    renderInputs.clock = std::make_shared<SystemWallClock>();
    renderInputs.fontAtlas = loadShippedFontAtlas();
    if (!renderInputs.fontAtlas->fontNotice().empty()) {
        TROVIX_LOG_IN(logger, LogLevel::warning, "assemble(_:)",
                      renderInputs.fontAtlas->fontNotice());
    }
    renderInputs.pixelFormat = parts.camera->pixelFormat();
    parts.compositor = makeRender(renderInputs, machine.renderer, parts.renderDescription);
    // A decoded camera's I420 then reaches the compositor without a conversion each way.
    capture->setPlanarChroma(parts.compositor->readsPlanarChroma());
    TROVIX_LOG_INFO(logger, "Compositor: " + parts.renderDescription);

    auto writer = std::make_shared<CountingVideoWriter>(
        std::make_shared<VideoWriter>(logger, container.resolve<IDeviceConfig>(),
                                      std::make_shared<GstAssetWriterFactory>(logger), mainQueue),
        parts.counters);
    auto location = std::make_shared<LocationService>(logger, machine.locationManager);
    auto useCase = std::make_shared<RecordingUseCase>(
        parts.camera, std::make_shared<CountingRender>(parts.compositor, parts.counters), location,
        writer, settings, mainQueue);
    // Each clip made gets its signed manifest beside it, from the segment chain.
    IncidentClips::Made signClip;
    if (const auto evidence = container.resolveOptional<SegmentEvidence>()) {
        signClip = [weak = std::weak_ptr<SegmentEvidence>(evidence)](
                       const Incident& incident, const IncidentClipResult& clip,
                       const std::vector<Record>& sources) {
            const auto evidence = weak.lock();
            if (!evidence) {
                return;
            }
            const char* reason = "protect";
            switch (incident.kind) {
                case Incident::Kind::protect:
                    break;
                case Incident::Kind::impact:
                    reason = "impact";
                    break;
                case Incident::Kind::saved:
                    reason = "save";
                    break;
                case Incident::Kind::parkedImpact:
                    reason = "parking impact";
                    break;
            }
            EvidenceMoment moment{incident.moment, reason, incident.place, incident.speed,
                                  incident.peakG};
            // The evidence queue says in the log whether it was written.
            evidence->writeManifest(clip.clip, sources, moment,
                                    EvidenceManifest::fileFor(clip.clip), nullptr);
        };
    }
    auto clips = std::make_shared<IncidentClips>(
        container.resolve<IDeviceStorageProvider>()->recordsDirectory() /
            IncidentStore::kFolderName,
        logger, std::move(signClip));
    // The player makes a clip again with the span the driver sets, signed as these are.
    container.registerOptional<IIncidentClips>(clips);
    parts.engine = RecordingEngine::make(
        useCase,
        RecordingEngine::Services{
            container.resolve<IRecordsManager>(), container.resolve<IDeviceStorageProvider>(),
            settings, container.resolve<IPermissionsProvider>(),
            container.resolve<IAnalyticsService>(), logger, mainQueue, parts.counters,
            container.resolveOptional<ISegmentEvidence>(), clips,
            [](const std::filesystem::path& folder) { return LargestFile::of(folder); }});
    if (machine.keptSeconds) {
        parts.engine->setKeptSeconds(*machine.keptSeconds);
    }

    // Counted on the camera's thread; the picture's size is logged when it changes, so the log
    // says when a new resolution reached the camera.
    std::weak_ptr<RecordingCounters> counters = parts.counters;
    auto lastSize = std::make_shared<std::pair<int, int>>(0, 0);
    parts.camera->videoBufferObserver().subscribe(
        parts.counters, false,
        ConcurrentObservable<SampleBufferRef>::ValueHandler(
            [counters, lastSize, logger](const SampleBufferRef& buffer) {
                auto alive = counters.lock();
                if (!alive) {
                    return;
                }
                ++alive->captured;
                const std::pair<int, int> size{buffer->width, buffer->height};
                if (size != *lastSize) {
                    *lastSize = size;
                    TROVIX_LOG_INFO(logger, "The camera delivers " + std::to_string(size.first) +
                                                "x" + std::to_string(size.second));
                }
            }));
    return parts;
}

}  // namespace trovix
