#pragma once

#include <cstddef>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Dispatch/TaskSchedule.h"

namespace trovix {

// A main queue driven by hand, for tests: nothing runs until the test calls `drain()` or
// `advance()`. Time is virtual and starts at zero; delayed tasks fire only when the test moves
// time past their due moment. Posting is thread-safe, so work finished on other queues can
// land here.
class ManualMainQueue final : public IMainQueue {
public:
    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    // The thread that made the queue: tests drive it from there.
    bool isCurrent() const override { return owner_ == std::this_thread::get_id(); }

    // Runs every task that is ready now, including those posted while draining.
    // Returns how many ran.
    std::size_t drain();

    // Moves virtual time forward by `seconds`, running each delayed task at its due moment (in
    // due order, each followed by whatever it made ready). Returns how many tasks ran.
    std::size_t advance(double seconds);

    double now() const;
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    TaskSchedule<double> schedule_;  // guarded by mutex_
    double now_ = 0;                 // guarded by mutex_
    const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace trovix
