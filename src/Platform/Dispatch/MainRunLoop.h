#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Dispatch/TaskSchedule.h"

namespace trovix {

// The main queue of the headless programs: `run()` executes posted tasks on the calling thread
// until `quit()` is called (from any thread, or from a task). Tasks still pending at that
// moment are discarded.
class MainRunLoop final : public IMainQueue {
public:
    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    // The thread that made the loop until `run()` is called, then the one running it.
    bool isCurrent() const override;

    void run();
    void quit();

private:
    using Clock = std::chrono::steady_clock;

    std::mutex mutex_;
    std::condition_variable wake_;
    TaskSchedule<Clock::time_point> schedule_;  // guarded by mutex_
    bool quitRequested_ = false;                // guarded by mutex_
    std::atomic<std::thread::id> owner_ = std::this_thread::get_id();
};

}  // namespace trovix
