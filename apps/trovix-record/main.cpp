// trovix-record: the headless recorder, for cars without a screen and for measurements. It
// launches like the application (settings, logger, log cleaner, migration, analytics, the
// shared services, the launch counter), builds the recorder module with a view that has no
// screen, starts recording at once and, on SIGINT or SIGTERM, stops as a user's stop does:
// the open segment is finished and registered before the program ends.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/LogsCleaner.h"
#include "Flow/Launch/DependenciesAssembly.h"
#include "HeadlessRecorderView.h"
#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"
#include "Modules/Main/Recorder/UseCase/RecordingUseCase.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Platform/Dispatch/MainRunLoop.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Platform/Locale/SystemLocale.h"
#include "Platform/Location/GpsdLocationManager.h"
#include "Platform/Location/NmeaReplayLocationManager.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Paths/DataLocations.h"
#include "RecorderOptions.h"
#include "RecordingCounters.h"
#include "Services/CameraSession/CameraSession.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/Location/LocationService.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "Services/VideoWriter/VideoWriter.h"
#include "Utils/SettingsMigration/AppVersionTracker.h"
#include "Utils/SettingsMigration/LaunchCounter.h"
#include "Utils/SettingsMigration/LaunchMigration.h"

namespace {

using namespace trovix;

// A location source that never answers: --gps none.
class NoLocationManager final : public ILocationManager {
public:
    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    LocationAuthorization authorizationStatus() const override {
        return LocationAuthorization::restricted;
    }
    void requestAlwaysAuthorization() override {}
    void requestWhenInUseAuthorization() override {}
    void startUpdatingLocation() override {}

private:
    Delegate delegate_;
};

std::shared_ptr<ILocationManager> makeLocationManager(const std::string& choice,
                                                      std::shared_ptr<IMainQueue> mainQueue) {
    if (choice == "gpsd") {
        return std::make_shared<GpsdLocationManager>("localhost", "2947", std::move(mainQueue));
    }
    if (choice.rfind("replay:", 0) == 0) {
        return std::make_shared<NmeaReplayLocationManager>(choice.substr(7), std::move(mainQueue));
    }
    return std::make_shared<NoLocationManager>();
}

std::function<bool()> locationReachability(const std::string& choice) {
    if (choice == "gpsd") {
        return [] { return GpsdLocationManager::isReachable("localhost", "2947"); };
    }
    const bool replay = choice.rfind("replay:", 0) == 0;
    return [replay] { return replay; };
}

void printStatus(const RecordingCounters& counters, std::uint64_t dropped, double elapsed,
                 const IDeviceStorageProvider& storage, const std::filesystem::path& file) {
    const auto free = storage.freeSpace();
    std::printf(
        "segment %llu %s | %02d:%02d | frames captured %llu, composed %llu, written %llu, "
        "dropped %llu | free %s\n",
        static_cast<unsigned long long>(counters.segments.load()),
        file.empty() ? "-" : file.filename().c_str(), static_cast<int>(elapsed) / 60,
        static_cast<int>(elapsed) % 60, static_cast<unsigned long long>(counters.captured.load()),
        static_cast<unsigned long long>(counters.composed.load()),
        static_cast<unsigned long long>(counters.written.load()),
        static_cast<unsigned long long>(dropped),
        free ? (std::to_string(*free / (1024 * 1024)) + " MiB").c_str() : "unknown");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Every segment builds a new encoder, whose large buffers glibc would otherwise move from
    // mmap to the heap (its threshold follows the largest block freed) and never give back:
    // resident memory grew about 10 MiB per segment. A fixed threshold keeps it flat.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);

    // Every thread started from here on inherits the blocked signals; one thread waits for
    // them and turns them into a stop on the main queue.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    const auto parsed = RecorderOptions::parse(std::vector<std::string>(argv, argv + argc), error);
    if (!parsed) {
        std::fprintf(stderr, "trovix-record: %s\n%s", error.c_str(), RecorderOptions::usage());
        return 2;
    }
    const RecorderOptions options = *parsed;
    if (options.helpRequested) {
        std::printf("%s", RecorderOptions::usage());
        return 0;
    }

    const auto locations = DataLocations::resolve(options.home);
    DataLocations::ensureDirectory(locations.documentsDirectory());
    DataLocations::ensureDirectory(locations.settingsDirectory());

    // The application delegate's launch, minus the window.
    // --segment-seconds wins over the stored length for this run and is never stored.
    PlistValue::Dictionary arguments;
    if (options.segmentSeconds) {
        arguments.emplace(DefaultsStorage::keyText(DefaultsStorage::Keys::segmentLength),
                          PlistValue(*options.segmentSeconds));
    }
    auto domain = std::make_shared<PlistDefaultsDomain>(
        locations.settingsDirectory() / PlistDefaultsDomain::kFileName, std::move(arguments));
    auto defaults = std::make_shared<DefaultsStorage>(domain, IDeviceConfig::recordingDefaults());
    auto environment = std::make_shared<EnvironmentProvider>();
    const auto logFile = logFileURL(locations.documentsDirectory());
    const std::shared_ptr<ILogWriter> logger = makeLogger(*environment, logFile);
    if (const auto problem = domain->takeProblemReport()) {
        TROVIX_LOG_ERROR(logger, *problem);
    }
    const LaunchOptions launchOptions{std::vector<std::string>(argv, argv + argc)};
    AppVersionTracker(defaults, mainInfoDictionary()).configure(&launchOptions);
    LogsCleaner(logFile).configure(&launchOptions);
    LaunchMigration(defaults, logger, locations.documentsDirectory()).configure(&launchOptions);
    auto analyticsPlatform = std::make_shared<JsonLinesAnalyticsPlatform>(
        locations.documentsDirectory() / JsonLinesAnalyticsPlatform::kFileName,
        std::make_shared<SystemWallClock>());
    analyticsPlatform->configure();
    auto& container = DIContainer::shared();
    const CaptureSources& sources = options.sources;
    DependenciesAssembly(container, environment, defaults, logger,
                         {locations.documentsDirectory(), analyticsPlatform, sources,
                          locationReachability(options.gps)})
        .configure(&launchOptions);
    LaunchCounter(container).configure(&launchOptions);

    std::printf("%s %s, launch %lld\n", environment->appName().c_str(),
                environment->appVersion().c_str(),
                static_cast<long long>(container.resolve<IUserSettings>()->appLaunches()));
    TROVIX_LOG_INFO(logger, environment->appName() + " " + environment->appVersion() + " started");

    // The recorder module, as the recorder assembler builds it.
    auto mainLoop = std::make_shared<MainRunLoop>();
    auto counters = std::make_shared<RecordingCounters>();
    const auto settings = container.resolve<IRecordingSettings>();
    auto camera = CameraSession::make(std::make_shared<GstCaptureBackend>(sources),
                                      std::make_shared<CameraCaptureDevice>(sources), mainLoop,
                                      CameraPosition::back, PixelFormat::yCbCr);
    const SystemLocale locale;
    Compositor::Dependencies renderInputs;
    renderInputs.overlayText = std::make_shared<OverlayText>(
        makeDateFormatter(locale.identifier()), makeNumberFormatter(locale.identifier()),
        container.resolve<IUnitsProvider>()->speedRepresenter());
    renderInputs.clock = std::make_shared<SystemWallClock>();
    renderInputs.fontAtlas = loadShippedFontAtlas();
    renderInputs.pixelFormat = camera->pixelFormat();
    std::string renderDescription;
    std::shared_ptr<Compositor> compositor =
        makeRender(renderInputs, options.renderer, renderDescription);
    auto writer = std::make_shared<CountingVideoWriter>(
        std::make_shared<VideoWriter>(logger, container.resolve<IDeviceConfig>(),
                                      std::make_shared<GstAssetWriterFactory>(logger), mainLoop),
        counters);
    auto location =
        std::make_shared<LocationService>(logger, makeLocationManager(options.gps, mainLoop));
    auto useCase = std::make_shared<RecordingUseCase>(
        camera, std::make_shared<CountingRender>(compositor, counters), location, writer, settings);
    auto interactor = std::make_shared<RecorderInteractor>(
        useCase,
        RecorderInteractor::Services{
            container.resolve<IRecordsManager>(), container.resolve<IDeviceStorageProvider>(),
            settings, container.resolve<IUserSettings>(), container.resolve<IPermissionsProvider>(),
            container.resolve<IAnalyticsService>(), logger, mainLoop});
    bool failed = false;
    auto presenter = RecorderPresenter::make({nullptr, nullptr, [&] { mainLoop->quit(); }, nullptr,
                                              [&] {
                                                  failed = true;
                                                  mainLoop->quit();
                                              }},
                                             StringTable::main());
    auto view = std::make_shared<HeadlessRecorderView>(mainLoop);
    presenter->setView(view);
    presenter->setInteractor(interactor);
    interactor->setOutput(presenter);

    const FrameSize frame = frameSize(settings->videoResolution());
    std::printf("recording %dx%d at %lld fps, %lld kbit/s, %.0f s segments, %lld in the loop\n",
                frame.width, frame.height, static_cast<long long>(settings->videoFrameRate()),
                static_cast<long long>(settings->videoConfiguration().bitRate() / 1000),
                settings->segmentLength(), static_cast<long long>(settings->segmentsInLoop()));
    std::printf("camera %s, audio %s, location %s, %s\n", sources.camera.text().c_str(),
                sources.microphone.text().c_str(), options.gps.c_str(), renderDescription.c_str());
    std::printf("documents: %s\n", locations.documentsDirectory().c_str());
    std::fflush(stdout);
    TROVIX_LOG_INFO(logger, "Compositor: " + renderDescription);

    auto frameCounter = std::make_shared<int>();
    camera->videoBufferObserver().subscribe(
        frameCounter, ObservableSubscriptionType::defaultType, false,
        Observable<SampleBufferRef>::ValueHandler(
            [counters](const SampleBufferRef&) { ++counters->captured; }));

    // Shared with the signal thread, which outlives this function's frame.
    struct StopState {
        sigset_t signals;
        int requests = 0;                    // main thread
        std::atomic<bool> timedOut = false;  // set on the main thread, read after the loop
    };
    auto stop = std::make_shared<StopState>();
    stop->signals = stopSignals;

    const auto storage = container.resolve<IDeviceStorageProvider>();
    const auto started = std::chrono::steady_clock::now();
    // Recording that ended without being asked to (no picture, nothing writable, a full disk)
    // ends the program with a failure, so that a service manager can restart it.
    bool recordingBegan = false;
    std::function<void()> statusTick = [&] {
        std::filesystem::path file;
        {
            std::lock_guard lock(counters->fileMutex);
            file = counters->currentFile;
        }
        printStatus(
            *counters, compositor->framesDropped(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            *storage, file);
        recordingBegan = recordingBegan || view->isRecording();
        if (recordingBegan && !view->isRecording() && stop->requests == 0) {
            std::printf("recording cannot go on: see %s\n", logFile ? logFile->c_str() : "the log");
            std::fflush(stdout);
            failed = true;
            mainLoop->quit();
            return;
        }
        mainLoop->asyncAfter(1.0, statusTick);
    };

    std::thread([stop, mainLoop, presenter, view] {
        while (true) {
            int received = 0;
            if (sigwait(&stop->signals, &received) != 0) {
                return;
            }
            mainLoop->async([stop, mainLoop, presenter, view] {
                if (++stop->requests > 1 || !view->isRecording() ||
                    !presenter->currentOptions().contains(RecorderPresenter::Options::recording)) {
                    mainLoop->quit();
                    return;
                }
                std::printf("stopping: finishing the open segment\n");
                std::fflush(stdout);
                presenter->recordTapped();
                // Should finishing hang, the program still ends.
                mainLoop->asyncAfter(30, [stop, mainLoop] {
                    stop->timedOut = true;
                    mainLoop->quit();
                });
            });
        }
    }).detach();

    mainLoop->async([&] {
        presenter->viewDidLoad();
        presenter->viewWillAppear();
        presenter->drawableSizeChanged({double(frame.width), double(frame.height)});
        presenter->recordTapped();
        mainLoop->asyncAfter(1.0, statusTick);
    });
    mainLoop->run();

    presenter->viewDidDisappear();
    const auto records = container.resolve<IRecordsManager>();
    std::printf(
        "%s: %llu segments written, %llu frames captured, %llu written, %llu dropped; "
        "%zu temporary segments kept\n",
        stop->timedOut ? "ended without finishing the open segment"
        : failed       ? "recording failed"
                       : "stopped",
        static_cast<unsigned long long>(counters->segments.load()),
        static_cast<unsigned long long>(counters->captured.load()),
        static_cast<unsigned long long>(counters->written.load()),
        static_cast<unsigned long long>(compositor->framesDropped()),
        records->tempRecords().size());
    std::fflush(stdout);
    TROVIX_LOG_INFO(logger, "Recorder stopped");
    // The shared container keeps the logger past the end of main: write its last lines now.
    if (auto* fileLogger = dynamic_cast<Logger*>(logger.get())) {
        fileLogger->flush();
    }
    return stop->timedOut || failed ? 1 : 0;
}
