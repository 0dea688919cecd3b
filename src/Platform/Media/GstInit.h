#pragma once

namespace trovix {

// Initialises GStreamer once per process (safe to call from any thread, any number of times).
void ensureGstInitialized();

}  // namespace trovix
