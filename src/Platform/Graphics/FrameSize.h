#pragma once

namespace trovix {

// A picture's width and height in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

}  // namespace trovix
