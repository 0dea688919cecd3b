// trovix-record: the headless recorder, for cars without a screen and for measurements. It
// launches like the application (settings, logger, log cleaner, migration, analytics, the
// shared services, the launch counter), drives the recording engine directly, starts recording
// at once and, on SIGINT or SIGTERM, finishes and registers the open segment before it ends.
#include <cstdio>

#include "ControlChannel.h"
#include "Core/DIContainer/DIContainer.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Engine/FleetEngineWatch.h"
#include "Engine/IgnitionWatch.h"
#include "Engine/ImpactWatch.h"
#include "Engine/PhoneAccess.h"
#include "Engine/RecordingEngineAssembler.h"
#include "Flow/Launch/LaunchSequence.h"
#include "Flow/Launch/LocationChoice.h"
#include "HeadlessRecorder.h"
#include "PhoneControl.h"
#include "Platform/Dispatch/MainRunLoop.h"
#include "Platform/Input/KeyWatcher.h"
#include "Platform/Memory/ResidentMemory.h"
#include "Platform/Network/LocalAddresses.h"
#include "Platform/Paths/DataLocations.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "SignalThread.h"
#include "StatusTicker.h"
#include "Utils/Settings/RecordingSettingRanges.h"
#include "Utils/UserSettings/IUserSettings.h"

using namespace trovix;

int main(int argc, char** argv) {
    keepResidentMemoryFlat();
    const sigset_t signals = SignalThread::blockSignals();

    std::string error;
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto parsed = RecorderOptions::parse(arguments, error);
    if (!parsed) {
        std::fprintf(stderr, "trovix-record: %s\n%s", error.c_str(),
                     RecorderOptions::usage("trovix-record").c_str());
        return 2;
    }
    const RecorderOptions options = *parsed;
    if (options.helpRequested) {
        std::printf("%s", RecorderOptions::usage("trovix-record").c_str());
        return 0;
    }
    if (options.phoneCommand) {
        return runPhoneCommand(*options.phoneCommand,
                               DataLocations::resolve(options.home).settingsDirectory());
    }

    auto& container = DIContainer::shared();
    const auto launched = LaunchSequence::run(options, arguments, container);
    const auto& logger = launched.logger;
    std::printf("%s %s, launch %lld\n", launched.environment->appName().c_str(),
                launched.environment->appVersion().c_str(),
                static_cast<long long>(container.resolve<IUserSettings>()->appLaunches()));

    auto mainLoop = std::make_shared<MainRunLoop>();
    const auto parts = RecordingEngineAssembler::assemble(
        {options.sources, makeLocationManager(options.gps, mainLoop, logger), options.renderer,
         options.keptSeconds},
        container, logger, mainLoop);
    const auto& engine = parts.engine;
    auto recorder = std::make_shared<HeadlessRecorder>(engine, mainLoop);
    engine->addObserver(recorder);
    const auto settings = container.resolve<IRecordingSettings>();

    const FrameSize frame = frameSize(settings->videoResolution());
    const std::int64_t loop = settings->segmentsInLoop();
    std::printf("recording %dx%d at %lld fps, %lld kbit/s, %.0f s segments, %s in the loop\n",
                frame.width, frame.height, static_cast<long long>(settings->videoFrameRate()),
                static_cast<long long>(settings->videoConfiguration().bitRate() / 1000),
                settings->segmentLength(),
                loop == SegmentsInLoopRange::asMuchAsFits ? "as much as fits"
                                                          : std::to_string(loop).c_str());
    std::printf("camera %s, audio %s, location %s, %s\n", options.sources.camera.text().c_str(),
                options.sources.microphone.text().c_str(), options.gps.c_str(),
                parts.renderDescription.c_str());
    std::printf("documents: %s%s\n", launched.locations.documentsDirectory().c_str(),
                launched.documentsMissing ? " (missing: recording waits for it)" : "");
    if (launched.fleet) {
        std::printf("fleet upload: %s\n", launched.fleet->config().description().c_str());
    } else if (!launched.fleetProblem.empty()) {
        std::printf("%s\n", launched.fleetProblem.c_str());
    }
    std::fflush(stdout);
    // The loop's segments go too while parked, where the fleet keeps everything.
    std::shared_ptr<FleetEngineWatch> fleetWatch;
    if (launched.fleet) {
        fleetWatch = std::make_shared<FleetEngineWatch>(launched.fleet);
        engine->addObserver(fleetWatch);
    }

    auto timedOut = std::make_shared<std::atomic<bool>>(false);
    SignalThread::start(
        signals,
        {[mainLoop, recorder, timedOut, logger](int received) {
             mainLoop->async([mainLoop, recorder, timedOut, logger, received] {
                 if (received == SIGHUP) {
                     std::printf("hang-up: stopping as on SIGTERM\n");
                     std::fflush(stdout);
                     TROVIX_LOG_INFO(logger, "SIGHUP: the open segment is finished");
                 }
                 recorder->stopRequested();
                 // Should finishing hang, the program still ends.
                 mainLoop->asyncAfter(30, [mainLoop, timedOut] {
                     *timedOut = true;
                     mainLoop->quit();
                 });
             });
         },
         [mainLoop, recorder] { mainLoop->async([recorder] { recorder->protectRequested(); }); },
         [mainLoop, engine] { mainLoop->async([engine] { engine->toggleParkingMode(); }); }});

    // The phone page, when asked for: a page that cannot listen is said, and recording goes on.
    std::unique_ptr<PhoneAccess> phoneAccess;
    std::vector<std::string> phonePages;
    if (options.web) {
        std::string webError;
        phoneAccess = PhoneAccess::start(
            {options.web->address, static_cast<std::uint16_t>(options.web->port),
             phoneSessionsFile(launched.locations.settingsDirectory()),
             launched.locations.cachesDirectory() / "Thumbnails", nullptr, options.webNames,
             // The page's Stop is the driver's: the program stays for the page's Start.
             [recorder](bool start) { recorder->phoneAsked(start); },
             container.resolveOptional<CardHealth>()},
            engine, container.resolve<IRecordsManager>(), mainLoop,
            [compositor = parts.compositor](Size fit, LiveView::Deliver deliver) {
                compositor->requestStill({fit, std::move(deliver)});
            },
            logger, webError);
        if (phoneAccess) {
            for (const std::string& address : reachableAddresses(options.web->address)) {
                phonePages.push_back("http://" + address + ":" +
                                     std::to_string(phoneAccess->port()) + "/");
                std::printf("phone page: %s\n", phonePages.back().c_str());
            }
        } else {
            std::printf("phone page unavailable: %s\n", webError.c_str());
        }
        std::fflush(stdout);
    }

    // trovix-record --pair and --forget-phones reach this recorder here.
    ControlServer control([&phoneAccess, &phonePages,
                           sessions = phoneSessionsFile(launched.locations.settingsDirectory())](
                              const std::string& command, ControlConnection& connection) {
        answerPhoneCommand(command, connection, phoneAccess.get(), phonePages, sessions);
    });
    std::string controlError;
    if (!control.start(controlSocketPath(launched.locations.settingsDirectory()), controlError)) {
        std::printf("control socket unavailable: %s\n", controlError.c_str());
    } else if (phoneAccess) {
        std::printf("pairing a phone: trovix-record --pair\n");  // it answers from now on
    }
    std::fflush(stdout);

    auto ticker = std::make_shared<StatusTicker>(
        parts, recorder, container.resolve<IDeviceStorageProvider>(), launched.logFile, mainLoop,
        launched.fleet, container.resolveOptional<CardHealth>());
    const bool focusLocked = container.resolve<IUserSettings>()->isCameraFocusLocked();
    if (options.parkingAfter) {
        ParkingRules rules;
        rules.stillFor = *options.parkingAfter;
        engine->setParkingRules(rules);
    }
    const bool parkingMode =
        options.parkingMode.value_or(container.resolve<IUserSettings>()->isParkingModeOn());
    engine->setParksWhenStill(options.parkingWhenStill.value_or(
        container.resolve<IUserSettings>()->isParkingWhenStillOn()));
    mainLoop->async([&] {
        recorder->announceReady();
        if (launched.documentsFallback) {
            recorder->announceFallback();
        }
        engine->setParkingModeAllowed(parkingMode);
        engine->prepare();
        engine->checkCameraAccess();
        engine->startCamera();
        engine->applySettings();
        engine->setFocus(focusLocked ? CameraFocusMode::locked()
                                     : CameraFocusMode::manual({0.5, 0.5}));
        // A preview of the frame's proportions: the text as the application would size it.
        const double previewWidth = options.previewWidth.value_or(frame.width);
        engine->setDrawableSize(
            {previewWidth, previewWidth * frame.height / std::max(1, frame.width)});
        engine->startRecording();
        ticker->start();
    });
    // A hardware button keeps the moment; one that cannot be read never stops the recording.
    std::unique_ptr<KeyWatcher> protectKey;
    if (options.protectKey) {
        protectKey = std::make_unique<KeyWatcher>(*options.protectKey, [mainLoop, recorder] {
            mainLoop->async([recorder] { recorder->protectRequested(); });
        });
        std::string keyError;
        if (!protectKey->start(keyError)) {
            std::printf("protect key unavailable: %s\n", keyError.c_str());
            std::fflush(stdout);
            protectKey.reset();
        }
    }
    // A switch held while the car is parked; one that cannot be read never stops the recording.
    std::unique_ptr<KeyWatcher> parkingKey;
    if (options.parkingKey) {
        parkingKey = std::make_unique<KeyWatcher>(
            *options.parkingKey,
            [mainLoop, engine] { mainLoop->async([engine] { engine->parkedSignal(true); }); },
            [mainLoop, engine] { mainLoop->async([engine] { engine->parkedSignal(false); }); });
        std::string keyError;
        if (!parkingKey->start(keyError)) {
            std::printf("parking key unavailable: %s\n", keyError.c_str());
            std::fflush(stdout);
            parkingKey.reset();
        }
    }
    // The ignition parks the car; a supply that is missing or odd never stops the recording.
    std::string ignitionWhy;
    std::unique_ptr<IgnitionWatch> ignition = IgnitionWatch::start(
        options.ignition, kPowerSupplyClass, engine, mainLoop, logger, ignitionWhy);
    if (ignition) {
        std::printf("ignition: %s\n", ignition->description().c_str());
    } else if (options.ignition.kind == IgnitionSource::Kind::power) {
        std::printf("ignition unavailable: %s\n", ignitionWhy.c_str());
    }
    std::fflush(stdout);
    // Impacts keep the moment; an accelerometer that cannot be read never stops the recording.
    std::unique_ptr<ImpactWatch> impacts;
    {
        std::string accelError;
        auto sensor = makeAccelerometer(options.accelerometer, accelError);
        if (sensor) {
            impacts =
                ImpactWatch::start(std::move(sensor),
                                   options.impactSensitivity.value_or(
                                       container.resolve<IUserSettings>()->impactSensitivity()),
                                   engine, mainLoop, logger, accelError);
        }
        if (!accelError.empty()) {
            std::printf("accelerometer unavailable: %s\n", accelError.c_str());
            std::fflush(stdout);
        }
    }
    mainLoop->run();

    impacts.reset();
    if (launched.fleet) {
        launched.fleet->stop();  // a part under way is sent again at the next start
    }
    ignition.reset();
    parkingKey.reset();
    protectKey.reset();
    control.stop();
    phoneAccess.reset();
    engine->stopCamera();
    const auto records = container.resolve<IRecordsManager>();
    std::printf(
        "%s: %llu segments written, %llu frames captured, %llu written, %llu dropped; "
        "%zu temporary segments kept\n",
        *timedOut            ? "ended without finishing the open segment"
        : recorder->failed() ? "recording failed"
                             : "stopped",
        static_cast<unsigned long long>(parts.counters->segments.load()),
        static_cast<unsigned long long>(parts.counters->captured.load()),
        static_cast<unsigned long long>(parts.counters->written.load()),
        static_cast<unsigned long long>(parts.compositor->framesDropped()),
        records->tempRecords().size());
    std::fflush(stdout);
    // The last segment's hash reaches the chain before the program ends.
    if (const auto evidence = container.resolveOptional<SegmentEvidence>()) {
        evidence->waitUntilDone();
    }
    // And the bytes it counted reach the card's wear ledger.
    if (const auto card = container.resolveOptional<CardHealth>()) {
        card->flush();
    }
    TROVIX_LOG_INFO(logger, "Recorder stopped");
    // The shared container keeps the logger past the end of main: write its last lines now.
    logger->flush();
    return *timedOut || recorder->failed() ? 1 : 0;
}
