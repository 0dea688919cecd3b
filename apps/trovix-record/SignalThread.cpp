#include "SignalThread.h"

#include <pthread.h>

#include <memory>
#include <thread>

namespace trovix {

sigset_t SignalThread::blockSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
            } else {
                handlers.stop();
            }
        }
    }).detach();
}

}  // namespace trovix
