#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Graphics/I420Image.h"

namespace trovix {

// Composed frames, handed out as shared pointers that come back to the pool when their last
// holder (the compositor, the encoder's thread) lets go: a frame is never drawn over while
// someone still reads it, and frames are made once, not every frame. Up to `capacity` frames
// are kept; past that a frame is made for the moment and freed after use. A frame comes back
// under the pool's lock, so everything its last holder did with it happens before it is
// handed out again.
class I420FramePool {
public:
    explicit I420FramePool(std::size_t capacity);

    // A frame of the size; frames of another size go as they come back.
    std::shared_ptr<I420Image> take(int width, int height);
    // Frames that exist for the pool: out and on the shelf.
    std::size_t framesKept() const;

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<I420Image>> free;  // guarded by mutex
        std::size_t kept = 0;                          // guarded by mutex
        int width = 0;                                 // guarded by mutex
        int height = 0;                                // guarded by mutex
    };

    const std::size_t capacity_;
    // Shared with the frames out there, which may come back after the pool is gone.
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

}  // namespace trovix
