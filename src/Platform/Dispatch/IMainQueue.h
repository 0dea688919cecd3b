#pragma once

#include <functional>

namespace trovix {

// The main queue: views, presenters, interactors, settings and every observable notification
// run on it. Tasks may be posted from any thread; they run one at a time, in order, on the
// main thread.
class IMainQueue {
public:
    using Task = std::function<void()>;

    virtual ~IMainQueue() = default;

    virtual void async(Task task) = 0;
    // Runs `task` no earlier than `seconds` from now (a negative delay counts as zero).
    virtual void asyncAfter(double seconds, Task task) = 0;
    // True on the thread the queue's tasks run on; for thread-ownership assertions.
    virtual bool isCurrent() const = 0;
};

// Debug builds stop with a message when a method that belongs to the main queue runs on another
// thread; release builds check nothing.
void assertOnMainQueue(const IMainQueue* queue, const char* method);

}  // namespace trovix
