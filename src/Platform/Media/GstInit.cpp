/*
 * Runs gst_init exactly once; threads that arrive during that call wait for it.
 */
#include "Platform/Media/GstInit.h"

#include <gst/gst.h>

#include <mutex>

namespace trovix {

void ensureGstInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace trovix
