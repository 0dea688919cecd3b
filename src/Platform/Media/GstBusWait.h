#pragma once

#include <gst/gst.h>

#include <chrono>
#include <optional>

namespace trovix {

// A pipeline's watcher thread sleeps on its bus until an error, the end of the stream, a
// deadline of its own or a wake-up, rather than looking every few milliseconds: a recording
// keeps two such threads for its whole length.

// Wakes whoever waits in waitForEndOrError on `pipeline`'s bus, so that it looks at its state
// again. A wake-up sent before the wait is kept for it.
void wakeBusWatcher(GstElement* pipeline);

// The next error or end-of-stream message on `bus` (the caller unrefs it); null once
// `deadline` has passed or wakeBusWatcher was called. Without a deadline it waits as long as
// it takes. Other messages are dropped.
GstMessage* waitForEndOrError(GstBus* bus,
                              std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace trovix
