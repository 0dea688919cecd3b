/*
 * Prints the message to standard error first, so that it is out whatever the log hook does, then
 * calls the hook and aborts.
 */
#include "Platform/Fatal/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace trovix {
namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

FatalLogHook& hookStorage() {
    static FatalLogHook hook;
    return hook;
}

}  // namespace

void setFatalLogHook(FatalLogHook hook) {
    std::lock_guard lock(hookMutex());
    hookStorage() = std::move(hook);
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // The hook is copied under the lock and called outside it, so a hook that calls
    // `setFatalLogHook` does not deadlock.
    FatalLogHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookStorage();
    }
    if (hook) {
        hook(message);
    }
    std::abort();
}

}  // namespace trovix
