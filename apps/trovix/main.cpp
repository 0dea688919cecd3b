// trovix: the application for the car's screen. It takes the options of trovix-record
// (--home, --camera, --audio, --gps, --renderer, --segment-seconds) besides Qt's own.
#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <thread>

#include "Flow/App/AppCoordinator.h"
#include "Flow/App/AppDelegate.h"
#include "Flow/Main/MainCoordinator.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "Platform/Dispatch/QtMainQueue.h"
#include "Platform/Memory/ResidentMemory.h"

int main(int argc, char** argv) {
    using namespace trovix;
    keepResidentMemoryFlat();

    // SIGINT, SIGTERM and SIGHUP (a closed terminal) end the application as closing its window
    // does; a closed output pipe is ignored; SIGUSR1 (a hardware
    // button) keeps the moment as the Protect button does; SIGUSR2 turns parking mode on or off.
    // One thread waits for them (every other thread inherits them blocked) and hands them to the
    // event loop.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGHUP);
    sigaddset(&handledSignals, SIGUSR1);
    sigaddset(&handledSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a file past the size limit fails its write, as a full disk does

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trovix"));
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments()) {
        arguments.push_back(argument.toStdString());
    }
    std::string error;
    const auto options = RecorderOptions::parse(arguments, error);
    if (!options) {
        std::fprintf(stderr, "trovix: %s\n%s", error.c_str(),
                     RecorderOptions::usage("trovix").c_str());
        return 2;
    }
    if (options->helpRequested) {
        std::printf("%s", RecorderOptions::usage("trovix").c_str());
        return 0;
    }
    if (options->phoneCommand) {
        // The application pairs and forgets on its Phone access screen.
        std::fprintf(stderr, "trovix: --pair and --forget-phones are trovix-record's\n");
        return 2;
    }

    auto mainQueue = std::make_shared<QtMainQueue>();
    AppDelegate delegate;
    std::thread([handledSignals, &delegate] {
        int received = 0;
        while (sigwait(&handledSignals, &received) == 0) {
            if (received != SIGUSR1 && received != SIGUSR2) {
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                qApp,
                [&delegate, received] {
                    const auto app = delegate.appCoordinator();
                    const auto main = app ? app->mainCoordinator() : nullptr;
                    auto* recorder =
                        main ? dynamic_cast<RecorderViewController*>(main->recorderController())
                             : nullptr;
                    if (recorder && received == SIGUSR1) {
                        recorder->protectMoment();
                    } else if (recorder) {
                        recorder->toggleParkingMode();
                    }
                },
                Qt::QueuedConnection);
        }
    }).detach();

    delegate.didFinishLaunching({*options, arguments, nullptr, mainQueue, nullptr, nullptr});
    delegate.followApplicationState(application);
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.willTerminate(); });
    return QApplication::exec();
}
