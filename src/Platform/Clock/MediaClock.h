#pragma once

namespace trovix {

// The host media clock: monotonic seconds since an arbitrary origin. Capture time stamps,
// the segment clock and frame pacing are all expressed on it.
class MediaClock {
public:
    static double now();
};

}  // namespace trovix
