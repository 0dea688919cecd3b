#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace trovix {

// An Observable for values published on a thread of their own (the camera's and the
// microphone's streaming threads): `notify` may come from any thread while subscribers come
// and go on theirs. Handlers run on the notifying thread, one value after another, outside the
// lock, so a handler may subscribe or unsubscribe. A handler may still be called once after
// its `unsubscribe` returns on another thread: handlers hold their subscriber weakly, as every
// handler in Trovix does. Observers are held weakly and drop out when they go.
template <typename Value>
class ConcurrentObservable {
public:
    using ValueHandler = std::function<void(const Value&)>;

    // Replaces any subscription `observer` had. With `notifyImmediately`, the last value (if
    // any) is handed over at once, on the calling thread.
    void subscribe(const std::shared_ptr<const void>& observer, bool notifyImmediately,
                   ValueHandler handler) {
        auto subscription = std::make_shared<const Subscription>(observer, std::move(handler));
        std::optional<Value> last;
        {
            std::lock_guard lock(mutex_);
            auto list = withoutLocked(observer);
            list->push_back(subscription);
            subscriptions_ = std::move(list);
            last = value_;
        }
        if (notifyImmediately && last) {
            subscription->handler(*last);
        }
    }

    void unsubscribe(const std::shared_ptr<const void>& observer) {
        std::lock_guard lock(mutex_);
        subscriptions_ = withoutLocked(observer);
    }

    void notify(Value value) {
        // One notifier at a time keeps the values in the order they were published.
        std::lock_guard order(notifyMutex_);
        std::shared_ptr<const List> pass;
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            pass = subscriptions_;
        }
        bool someoneWent = false;
        for (const auto& subscription : *pass) {
            if (subscription->observer.expired()) {
                someoneWent = true;
            } else {
                subscription->handler(value);
            }
        }
        if (someoneWent) {
            std::lock_guard lock(mutex_);
            subscriptions_ = withoutLocked(nullptr);
        }
    }

    std::optional<Value> value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // How many subscriptions the list holds, including those of observers already gone.
    std::size_t subscriptionCount() const {
        std::lock_guard lock(mutex_);
        return subscriptions_->size();
    }

private:
    struct Subscription {
        Subscription(const std::shared_ptr<const void>& owner, ValueHandler valueHandler)
            : observer(owner), handler(std::move(valueHandler)) {}
        std::weak_ptr<const void> observer;
        ValueHandler handler;
    };
    using List = std::vector<std::shared_ptr<const Subscription>>;

    // With mutex_ held: a new list without `observer`'s subscription (and without those of
    // observers that have gone). The list a notification walks is never changed under it.
    std::shared_ptr<List> withoutLocked(const std::shared_ptr<const void>& observer) const {
        auto list = std::make_shared<List>();
        for (const auto& subscription : *subscriptions_) {
            const bool isObserver = observer && !subscription->observer.owner_before(observer) &&
                                    !observer.owner_before(subscription->observer);
            if (!isObserver && !subscription->observer.expired()) {
                list->push_back(subscription);
            }
        }
        return list;
    }

    mutable std::mutex mutex_;
    std::mutex notifyMutex_;
    std::shared_ptr<const List> subscriptions_ = std::make_shared<const List>();  // guarded
    std::optional<Value> value_;                                                  // guarded
};

}  // namespace trovix
