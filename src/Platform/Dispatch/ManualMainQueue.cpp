/*
 * Runs posted tasks only inside drain and advance, on the caller's thread. Tasks are taken under
 * the lock but run outside it, so they can post more. Virtual time moves only in advance, which
 * steps from one due moment to the next and drains at each.
 */
#include "Platform/Dispatch/ManualMainQueue.h"

#include <algorithm>

namespace trovix {

void ManualMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    schedule_.post(std::move(task));
}

void ManualMainQueue::asyncAfter(double seconds, Task task) {
    std::lock_guard lock(mutex_);
    schedule_.postAt(now_ + std::max(seconds, 0.0), std::move(task));
}

std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::optional<Task> task;
        {
            std::lock_guard lock(mutex_);
            schedule_.promoteDue(now_);
            task = schedule_.takeReady();
        }
        if (!task) {
            return ran;
        }
        (*task)();
        ++ran;
    }
}

// With tasks due at 1 and 3, advance(2) from zero runs the first at time 1, then stops at time 2
// with the second pending.
std::size_t ManualMainQueue::advance(double seconds) {
    std::size_t ran = drain();
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(seconds, 0.0);
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            const auto due = schedule_.nextDue();
            if (!due || *due > target) {
                now_ = target;
                break;
            }
            now_ = std::max(now_, *due);
        }
        ran += drain();
    }
    // Picks up what another thread posted since the last drain.
    return ran + drain();
}

double ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return schedule_.pendingCount();
}

}  // namespace trovix
