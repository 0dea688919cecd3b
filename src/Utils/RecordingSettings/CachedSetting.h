#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace trovix {

// One value of the recording settings, loaded on its first read and kept. Once loaded, a read
// is one atomic load, so the recording queue can read it for every frame while the main
// thread writes: a reader sees the old value or the new one. Loading and writing take the
// owner's mutex so a first read cannot put an older stored value over a newer write.
template <typename T>
class CachedSetting {
public:
    T read(std::mutex& mutex, const std::function<T()>& load) const {
        if (loaded_.load(std::memory_order_acquire)) {
            return value_.load(std::memory_order_relaxed);
        }
        std::lock_guard lock(mutex);
        if (!loaded_.load(std::memory_order_relaxed)) {
            value_.store(load(), std::memory_order_relaxed);
            loaded_.store(true, std::memory_order_release);
        }
        return value_.load(std::memory_order_relaxed);
    }

    void write(std::mutex& mutex, T value) {
        std::lock_guard lock(mutex);
        value_.store(value, std::memory_order_relaxed);
        loaded_.store(true, std::memory_order_release);
    }

private:
    mutable std::atomic<T> value_{};
    mutable std::atomic<bool> loaded_{false};
};

}  // namespace trovix
