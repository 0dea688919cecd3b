#include "Platform/Dispatch/SerialQueue.h"

#include <pthread.h>

#include <future>

#include "Platform/Fatal/Fatal.h"

namespace trovix {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    worker_ =
        std::thread([state = state_, name = threadNameFor(label_)] { workerLoop(state, name); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (worker_.get_id() == std::this_thread::get_id()) {
        // Released from one of its own tasks: a thread cannot join itself. The worker keeps
        // the shared state alive, runs what is left and exits by itself.
        worker_.detach();
    } else {
        worker_.join();
    }
}

std::string SerialQueue::threadNameFor(const std::string& label) {
    const auto dot = label.find_last_of('.');
    std::string name = dot == std::string::npos ? label : label.substr(dot + 1);
    if (name.empty()) {
        name = label;
    }
    return name.substr(0, 15);
}

void SerialQueue::async(Task task) {
    // Once the lock is released the task may run, and may release this queue: nothing of
    // `this` is touched after that, and the state lives on in this reference.
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->tasks.push_back(std::move(task));
    }
    state->wake.notify_one();
}

void SerialQueue::sync(Task task) {
    if (isCurrent()) {
        fatal("SerialQueue. sync called on its own queue: " + label_);
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    return worker_.get_id() == std::this_thread::get_id();
}

void SerialQueue::workerLoop(const std::shared_ptr<State>& state, const std::string& threadName) {
    pthread_setname_np(pthread_self(), threadName.c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        if (state->tasks.empty()) {
            return;  // stopping, and nothing is left to run
        }
        Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // release what the task captured before taking the lock again
        lock.lock();
    }
}

}  // namespace trovix
