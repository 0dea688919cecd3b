#pragma once

#include <signal.h>

#include <functional>

namespace trovix {

// Turns the process's signals into calls. The signals are blocked before main runs (and again
// by `blockSignals`, before any thread starts), so every thread inherits the mask, a signal
// that comes early waits instead of ending the process, and only the waiting thread ever
// receives them. A closed output pipe never ends the recorder: SIGPIPE is ignored and the
// write that met it fails quietly.
class SignalThread {
public:
    struct Handlers {
        std::function<void(int signal)> stop;  // SIGINT, SIGTERM, SIGHUP (a closed terminal)
        std::function<void()> protect;         // SIGUSR1: a hardware button keeps the moment
        std::function<void()> toggleParking;   // SIGUSR2: into parking mode, or out of it
    };

    static sigset_t blockSignals();
    // Starts the waiting thread; it lives as long as the process.
    static void start(sigset_t signals, Handlers handlers);
};

}  // namespace trovix
