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
};

}  // namespace trovix
