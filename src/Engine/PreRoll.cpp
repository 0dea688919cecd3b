/*
 * Holds the latest frames in a queue bounded by age and by bytes: keep() adds at the back and
 * drops from the front, and take() hands the whole queue over.
 */
#include "Engine/PreRoll.h"

#include <algorithm>
#include <utility>

namespace trovix {

std::size_t PreRoll::sizeOf(const SampleBuffer& frame) {
    std::size_t bytes = 0;
    for (const PlaneView& plane : frame.planes) {
        bytes += static_cast<std::size_t>(std::max(0, plane.bytesPerRow)) *
                 static_cast<std::size_t>(std::max(0, plane.height));
    }
    return bytes;
}

void PreRoll::keep(const SampleBufferRef& frame, bool composedToo) {
    if (!frame || !frame->presentationTime || seconds_ <= 0) {
        return;
    }
    const double time = *frame->presentationTime;
    // A capture clock that went back (the camera opened again) starts the moment afresh: the
    // frames must stay in the order they are written.
    if (!frames_.empty() && time <= *frames_.back()->presentationTime) {
        clear();
    }
    const std::size_t size = sizeOf(*frame);
    // A frame over the limit by itself would make the trimming below empty the queue, itself
    // included.
    if (size > maxBytes_) {
        return;
    }
    frames_.push_back(composedToo || !frame->planesWritable ? SampleBuffer::videoCopy(*frame)
                                                            : frame);
    bytes_ += size;
    // With one second kept and a frame at 10.0, the one at 9.0 stays and the one at 8.9 goes.
    while (!frames_.empty() &&
           (*frames_.front()->presentationTime < time - seconds_ || bytes_ > maxBytes_)) {
        bytes_ -= sizeOf(*frames_.front());
        frames_.pop_front();
    }
}

std::deque<SampleBufferRef> PreRoll::take() {
    bytes_ = 0;
    return std::exchange(frames_, {});
}

void PreRoll::clear() {
    frames_.clear();
    bytes_ = 0;
}

}  // namespace trovix
