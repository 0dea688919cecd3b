#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

// Ready tasks in posting order plus delayed tasks ordered by due time, then by posting order.
// Not thread-safe: the queues that use it guard it with their own lock. `Time` is whatever the
// owning queue counts time in.
template <typename Time>
class TaskSchedule {
public:
    using Task = IMainQueue::Task;

    void post(Task task) { ready_.push_back(std::move(task)); }

    void postAt(Time due, Task task) {
        delayed_.emplace(Key{due, nextSequence_++}, std::move(task));
    }

    // Moves every delayed task due at `now` or earlier to the ready list, oldest due first.
    void promoteDue(Time now) {
        while (!delayed_.empty() && delayed_.begin()->first.due <= now) {
            ready_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }

    std::optional<Task> takeReady() {
        if (ready_.empty()) {
            return std::nullopt;
        }
        Task task = std::move(ready_.front());
        ready_.pop_front();
        return task;
    }

    std::optional<Time> nextDue() const {
        if (delayed_.empty()) {
            return std::nullopt;
        }
        return delayed_.begin()->first.due;
    }

    std::size_t pendingCount() const { return ready_.size() + delayed_.size(); }

private:
    struct Key {
        Time due;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return due < other.due || (!(other.due < due) && sequence < other.sequence);
        }
    };

    std::deque<Task> ready_;
    std::map<Key, Task> delayed_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace trovix
