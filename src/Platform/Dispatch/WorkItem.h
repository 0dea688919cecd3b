#pragma once

#include <atomic>
#include <memory>

#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

// A task that can be called off after it was posted: the queue still runs it, but a cancelled
// item does nothing. Any thread may cancel.
class WorkItem {
public:
    explicit WorkItem(IMainQueue::Task task) : state_(std::make_shared<State>(std::move(task))) {}

    void cancel() { state_->cancelled = true; }
    bool isCancelled() const { return state_->cancelled; }

    // What to post on a queue.
    IMainQueue::Task task() const {
        return [state = state_] {
            if (!state->cancelled) {
                state->task();
            }
        };
    }

private:
    struct State {
        explicit State(IMainQueue::Task work) : task(std::move(work)) {}
        IMainQueue::Task task;
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace trovix
