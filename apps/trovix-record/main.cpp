// trovix-record: the headless recorder, for cars without a screen and for measurements. It
// launches like the application (settings, logger, log cleaner, migration, analytics, the
// shared services, the launch counter), builds the recorder module with a view that has no
// screen, starts recording at once and, on SIGINT or SIGTERM, stops as a user's stop does:
// the open segment is finished and registered before the program ends.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"
#include "Flow/Launch/HeadlessRecorderView.h"
#include "Flow/Launch/LaunchSequence.h"
#include "Flow/Launch/LocationChoice.h"
#include "Modules/Main/Recorder/RecorderAssembler.h"
#include "Platform/Dispatch/MainRunLoop.h"
#include "Platform/Input/KeyWatcher.h"
#include "Platform/Memory/ResidentMemory.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace {

using namespace trovix;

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
    keepResidentMemoryFlat();

    // Every thread started from here on inherits the blocked signals; one thread waits for
    // them and turns them into a stop on the main queue (SIGINT, SIGTERM) or, for a hardware
    // button, into keeping the moment (SIGUSR1).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    const auto parsed = RecorderOptions::parse(std::vector<std::string>(argv, argv + argc), error);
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

    auto& container = DIContainer::shared();
    const auto launched =
        LaunchSequence::run(options, std::vector<std::string>(argv, argv + argc), container);
    const auto& logger = launched.logger;
    const auto& logFile = launched.logFile;
    const CaptureSources& sources = options.sources;
    std::printf("%s %s, launch %lld\n", launched.environment->appName().c_str(),
                launched.environment->appVersion().c_str(),
                static_cast<long long>(container.resolve<IUserSettings>()->appLaunches()));

    auto mainLoop = std::make_shared<MainRunLoop>();
    auto view = std::make_shared<HeadlessRecorderView>(mainLoop);
    bool failed = false;
    const auto module = RecorderAssembler::assemble(
        {options.sources, makeLocationManager(options.gps, mainLoop), options.renderer}, container,
        logger, mainLoop,
        {nullptr, nullptr, [&] { mainLoop->quit(); }, nullptr,
         [&] {
             failed = true;
             mainLoop->quit();
         }},
        view);
    const auto& presenter = module.presenter;
    const auto& counters = module.counters;
    const auto& compositor = module.compositor;
    const auto settings = container.resolve<IRecordingSettings>();

    const FrameSize frame = frameSize(settings->videoResolution());
    std::printf("recording %dx%d at %lld fps, %lld kbit/s, %.0f s segments, %lld in the loop\n",
                frame.width, frame.height, static_cast<long long>(settings->videoFrameRate()),
                static_cast<long long>(settings->videoConfiguration().bitRate() / 1000),
                settings->segmentLength(), static_cast<long long>(settings->segmentsInLoop()));
    std::printf("camera %s, audio %s, location %s, %s\n", sources.camera.text().c_str(),
                sources.microphone.text().c_str(), options.gps.c_str(),
                module.renderDescription.c_str());
    std::printf("documents: %s\n", launched.locations.documentsDirectory().c_str());
    std::fflush(stdout);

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
            if (received == SIGUSR1) {  // a hardware button: keep the moment
                mainLoop->async([presenter] { presenter->protectTapped(); });
                continue;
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
        // A preview of the frame's proportions: the text as the application would size it.
        const double previewWidth = options.previewWidth.value_or(frame.width);
        presenter->drawableSizeChanged(
            {previewWidth, previewWidth * frame.height / std::max(1, frame.width)});
        presenter->recordTapped();
        mainLoop->asyncAfter(1.0, statusTick);
    });
    // A hardware button keeps the moment; one that cannot be read never stops the recording.
    std::unique_ptr<KeyWatcher> protectKey;
    if (options.protectKey) {
        protectKey = std::make_unique<KeyWatcher>(*options.protectKey, [mainLoop, presenter] {
            mainLoop->async([presenter] { presenter->protectTapped(); });
        });
        std::string keyError;
        if (!protectKey->start(keyError)) {
            std::printf("protect key unavailable: %s\n", keyError.c_str());
            std::fflush(stdout);
            protectKey.reset();
        }
    }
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
    logger->flush();
    return stop->timedOut || failed ? 1 : 0;
}
