#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trovix {

// A serial queue with its own worker thread: tasks run one at a time in posting order.
// The thread carries the label's last part as its name (shown by top, gdb and perf).
// Destruction runs the tasks already posted, then stops the thread.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    // Runs `task` on the queue and waits for it. Calling it from the queue itself would wait
    // forever, so that is a programming error.
    void sync(Task task);
    // True on the queue's own thread; used for thread-ownership assertions.
    bool isCurrent() const;

    // The OS thread name for a label: its last dot-separated part, cut to the 15 bytes Linux
    // keeps.
    static std::string threadNameFor(const std::string& label);

private:
    // Shared with the worker so that a queue released from one of its own tasks can let the
    // worker finish on its own after the SerialQueue object is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;  // guarded by mutex
        bool stopping = false;   // guarded by mutex
    };

    static void workerLoop(const std::shared_ptr<State>& state, const std::string& threadName);

    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace trovix
