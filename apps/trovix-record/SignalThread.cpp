#include "SignalThread.h"

#include <pthread.h>

#include <memory>
#include <thread>

namespace trovix {

namespace {

sigset_t handledSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int handled : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, handled);
    }
    return signals;
}

// Before main and the constructors of the libraries' users: a button pressed while the
// program is still loading is kept for the waiting thread instead of killing it.
__attribute__((constructor(101))) void blockSignalsEarly() {
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a file past the size limit fails its write, as a full disk does
}

}  // namespace

sigset_t SignalThread::blockSignals() {
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return signals;
}

void SignalThread::start(sigset_t signals, Handlers handlers) {
    std::thread([signals, handlers = std::move(handlers)] {
        while (true) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) {
                return;
            }
            if (received == SIGUSR1) {
                handlers.protect();
            } else if (received == SIGUSR2) {
                if (handlers.toggleParking) {
                    handlers.toggleParking();
                }
            } else {
                handlers.stop(received);
            }
        }
    }).detach();
}

}  // namespace trovix
