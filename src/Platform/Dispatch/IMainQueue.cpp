/*
 * Asks the queue itself whether the thread is right; a null queue passes, and with NDEBUG the body
 * is empty.
 */
#include "Platform/Dispatch/IMainQueue.h"

#include <string>

#include "Platform/Fatal/Fatal.h"

namespace trovix {

void assertOnMainQueue([[maybe_unused]] const IMainQueue* queue,
                       [[maybe_unused]] const char* method) {
#ifndef NDEBUG
    if (queue && !queue->isCurrent()) {
        fatal(std::string(method) + " belongs to the main queue and ran on another thread");
    }
#endif
}

}  // namespace trovix
