// trovix: the application for the car's screen. It takes the options of trovix-record
// (--home, --camera, --audio, --gps, --renderer, --segment-seconds) besides Qt's own.
#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <thread>

#include "Flow/App/AppDelegate.h"
#include "Platform/Dispatch/QtMainQueue.h"
#include "Platform/Memory/ResidentMemory.h"

int main(int argc, char** argv) {
    using namespace trovix;
    keepResidentMemoryFlat();

    // SIGINT and SIGTERM end the application as closing its window does: one thread waits for
    // them (every other thread inherits them blocked) and asks the event loop to quit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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

    std::thread([stopSignals] {
        int received = 0;
        if (sigwait(&stopSignals, &received) == 0) {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }).detach();

    auto mainQueue = std::make_shared<QtMainQueue>();
    AppDelegate delegate;
    delegate.didFinishLaunching({*options, arguments, nullptr, mainQueue, nullptr, nullptr});
    delegate.followApplicationState(application);
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.willTerminate(); });
    return QApplication::exec();
}
