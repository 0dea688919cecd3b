/*
 * Turns the number of processors the process may use into thread counts for the video encoder and
 * the camera decoder, each capped on its own, and words them for a log line.
 */
#include "Platform/Media/MediaThreads.h"

#include <algorithm>

#include "Platform/Process/UsableProcessors.h"

namespace trovix {

MediaThreads MediaThreads::forProcessors(unsigned usable) {
    MediaThreads threads;
    // A count of 0 is taken as 1, so neither thread number can fall to 0; 15 usable give 4 encoder
    // threads and 1 decoder thread.
    threads.usableProcessors = std::max(1u, usable);
    threads.encoderThreads = std::min(threads.usableProcessors, kMaxEncoderThreads);
    threads.decoderThreads = std::min(threads.usableProcessors, kMaxDecoderThreads);
    return threads;
}

MediaThreads MediaThreads::ofThisProcess() {
    return forProcessors(UsableProcessors::count());
}

std::string MediaThreads::summary() const {
    const auto count = [](unsigned n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    return "Processors: " + std::to_string(usableProcessors) + " usable; video encoder " +
           count(encoderThreads, "thread") + ", camera decoder " + count(decoderThreads, "thread");
}

}  // namespace trovix
