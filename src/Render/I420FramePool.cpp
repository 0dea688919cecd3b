#include "Render/I420FramePool.h"

namespace trovix {

I420FramePool::I420FramePool(std::size_t capacity) : capacity_(capacity) {
    shelf_->free.reserve(capacity);
}

std::shared_ptr<I420Image> I420FramePool::take(int width, int height) {
    std::unique_ptr<I420Image> frame;
    bool pooled = false;
    {
        std::lock_guard lock(shelf_->mutex);
        if (shelf_->width != width || shelf_->height != height) {
            shelf_->kept -= shelf_->free.size();
            shelf_->free.clear();
            shelf_->width = width;
            shelf_->height = height;
        }
        if (!shelf_->free.empty()) {
            frame = std::move(shelf_->free.back());
            shelf_->free.pop_back();
            pooled = true;
        } else if (shelf_->kept < capacity_) {
            ++shelf_->kept;
            pooled = true;
        }
    }
    if (!frame) {
        frame = std::make_unique<I420Image>(width, height);
    }
    if (!pooled) {
        return frame;
    }
    std::weak_ptr<Shelf> home = shelf_;
    return std::shared_ptr<I420Image>(frame.release(), [home](I420Image* returned) {
        std::unique_ptr<I420Image> owned(returned);
        const auto shelf = home.lock();
        if (!shelf) {
            return;
        }
        std::lock_guard lock(shelf->mutex);
        if (owned->width() == shelf->width && owned->height() == shelf->height) {
            shelf->free.push_back(std::move(owned));
        } else {
            --shelf->kept;
        }
    });
}

std::size_t I420FramePool::framesKept() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->kept;
}

}  // namespace trovix
