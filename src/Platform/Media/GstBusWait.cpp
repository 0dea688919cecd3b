/*
 * Lets a thread sleep on a pipeline's bus until there is something to act on. A wake-up travels as
 * an ordinary application message on that same bus, so the wait needs no second signal and one
 * posted early stays queued.
 */
#include "Platform/Media/GstBusWait.h"

#include <algorithm>

namespace trovix {
namespace {

// Sets our wake-ups apart from application messages posted by others, which the wait discards
// before sleeping again.
constexpr const char* kWakeUp = "trovix-wake-up";

}  // namespace

void wakeBusWatcher(GstElement* pipeline) {
    gst_element_post_message(pipeline, gst_message_new_application(
                                           GST_OBJECT(pipeline), gst_structure_new_empty(kWakeUp)));
}

GstMessage* waitForEndOrError(GstBus* bus,
                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    constexpr auto kWanted =
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    for (;;) {
        // Worked out anew on each pass, so that a discarded message does not extend the deadline.
        GstClockTime timeout = GST_CLOCK_TIME_NONE;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                *deadline - std::chrono::steady_clock::now());
            // Held at 0 once the deadline has passed: -5 ms cast to the unsigned clock type would
            // become a wait of centuries.
            timeout = static_cast<GstClockTime>(std::max<std::int64_t>(0, left.count()));
        }
        GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, kWanted);
        if (message == nullptr) {
            return nullptr;  // the deadline passed
        }
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION) {
            return message;
        }
        const GstStructure* content = gst_message_get_structure(message);
        const bool wake = content != nullptr && gst_structure_has_name(content, kWakeUp);
        gst_message_unref(message);
        if (wake) {
            return nullptr;
        }
    }
}

}  // namespace trovix
