#pragma once

#include <signal.h>

#include <functional>

namespace trovix {

// Turns the process's signals into calls on the main queue. `blockSignals` runs first in main,
// before any other thread starts, so every thread inherits the mask and only the waiting
// thread ever receives them.
class SignalThread {
public:
    struct Handlers {
        std::function<void()> stop;     // SIGINT, SIGTERM
        std::function<void()> protect;  // SIGUSR1: a hardware button keeps the moment
    };

    static sigset_t blockSignals();
    // Starts the waiting thread; it lives as long as the process.
    static void start(sigset_t signals, Handlers handlers);
};

}  // namespace trovix
