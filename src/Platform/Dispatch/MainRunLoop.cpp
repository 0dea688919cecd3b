/*
 * Runs tasks one by one on the thread that calls run. Posting and quit change the shared state
 * under mutex_ and then wake the loop. Each round promotes delayed tasks that are due, runs one
 * ready task, or sleeps until the next due time or a wake-up.
 */
#include "Platform/Dispatch/MainRunLoop.h"

#include <algorithm>

namespace trovix {

void MainRunLoop::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        schedule_.post(std::move(task));
    }
    wake_.notify_one();
}

void MainRunLoop::asyncAfter(double seconds, Task task) {
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    {
        std::lock_guard lock(mutex_);
        schedule_.postAt(Clock::now() + delay, std::move(task));
    }
    wake_.notify_one();
}

void MainRunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        // Never reset, so a later run returns at once.
        quitRequested_ = true;
    }
    wake_.notify_one();
}

bool MainRunLoop::isCurrent() const {
    return owner_.load() == std::this_thread::get_id();
}

void MainRunLoop::run() {
    owner_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    while (!quitRequested_) {
        schedule_.promoteDue(Clock::now());
        if (auto task = schedule_.takeReady()) {
            // Unlocked because the task may itself post or quit, which lock mutex_.
            lock.unlock();
            (*task)();
            task.reset();  // whatever the task captured is released outside the lock too
            lock.lock();
            continue;
        }
        if (const auto due = schedule_.nextDue()) {
            wake_.wait_until(lock, *due);
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace trovix
