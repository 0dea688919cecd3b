#pragma once

#include <cstddef>
#include <deque>

#include "Platform/Media/SampleBuffer.h"

namespace trovix {

// The camera's last moment, kept at the full rate while a time-lapse takes one frame in many:
// when the time-lapse ends, the segment after it begins with these frames. An impact is felt a
// fifth of a second after the blow, and what came just before the blow is what matters.
// Recording queue only.
class PreRoll {
public:
    // Kept: the last `seconds` of frames, within `maxBytes` of pictures (at 2160p a second
    // would be 370 MB).
    PreRoll(double seconds, std::size_t maxBytes) : seconds_(seconds), maxBytes_(maxBytes) {}

    // `composedToo`: the frame is also composed now, and the compositor may draw the overlay
    // over its planes, so a copy is kept; so it is for planes the camera draws into again.
    void keep(const SampleBufferRef& frame, bool composedToo);
    // The frames kept, oldest first; none are kept afterwards.
    std::deque<SampleBufferRef> take();
    void clear();
    bool empty() const { return frames_.empty(); }
    std::size_t bytes() const { return bytes_; }

private:
    static std::size_t sizeOf(const SampleBuffer& frame);

    double seconds_;
    std::size_t maxBytes_;
    std::deque<SampleBufferRef> frames_;
    std::size_t bytes_ = 0;
};

}  // namespace trovix
