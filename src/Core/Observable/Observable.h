#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace trovix {

// The failure type of broadcasters that cannot fail: it has no values.
struct Never {
    Never() = delete;
};

enum class ObservableSubscriptionType {
    defaultType,  // lasts until the observer goes away, unsubscribes or subscribes again
    once,         // dropped after the first notification pass it takes part in
};

// What a raw handler receives: success carrying an optional value, or a failure.
template <typename Value, typename Failure = Never>
class ObservableResult {
public:
    static ObservableResult success(std::optional<Value> value) {
        return ObservableResult(std::in_place_index<0>, std::move(value));
    }
    static ObservableResult failure(Failure failure) {
        return ObservableResult(std::in_place_index<1>, std::move(failure));
    }

    bool isSuccess() const { return storage_.index() == 0; }
    // The success's value (absent for a success without value). Only valid on success.
    const std::optional<Value>& value() const { return std::get<0>(storage_); }
    const Failure& error() const { return std::get<1>(storage_); }

private:
    template <std::size_t I, typename T>
    ObservableResult(std::in_place_index_t<I> index, T&& payload)
        : storage_(index, std::forward<T>(payload)) {}

    std::variant<std::optional<Value>, Failure> storage_;
};

// Remembers the last value it was given and hands each new value to its subscribers, in
// subscription order. Observers are held weakly: a subscriber that is destroyed drops out at
// the next `notify`, and nothing is kept alive by the broadcaster.
//
// Thread confinement: an Observable does no locking and never changes thread. Handlers run
// synchronously on the thread that calls `notify` (or `subscribe`, for the immediate
// delivery). In Trovix every call happens on the main thread; publishers on other threads
// post to the main queue first.
template <typename Value, typename Failure = Never>
class Observable {
public:
    using Result = ObservableResult<Value, Failure>;
    using Handler = std::function<void(const Result&)>;
    using ValueHandler = std::function<void(const Value&)>;

    // Raw form: the handler sees every result, including a success without value.
    void subscribe(const std::shared_ptr<const void>& observer, ObservableSubscriptionType type,
                   bool notifyImmediately, Handler handler) {
        subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                            [&](const std::shared_ptr<Wrapper>& wrapper) {
                                                return wrapper->belongsTo(observer);
                                            }),
                             subscriptions_.end());
        auto wrapper = std::make_shared<Wrapper>(observer, type, std::move(handler));
        subscriptions_.push_back(wrapper);
        // The immediate delivery is not a notification pass: a `once` subscription stays.
        if (notifyImmediately && value_) {
            wrapper->handler(Result::success(value_));
        }
    }

    // Value form: the handler is called only for a success that carries a value.
    void subscribe(const std::shared_ptr<const void>& observer, ObservableSubscriptionType type,
                   bool notifyImmediately, ValueHandler onValue) {
        subscribe(observer, type, notifyImmediately,
                  Handler([onValue = std::move(onValue)](const Result& result) {
                      if (result.isSuccess() && result.value()) {
                          onValue(*result.value());
                      }
                  }));
    }

    // Removes every subscription of `observer`. Subscriptions of observers that have already
    // gone stay until the next `notify`.
    void unsubscribe(const std::shared_ptr<const void>& observer) {
        subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                            [&](const std::shared_ptr<Wrapper>& wrapper) {
                                                return wrapper->belongsTo(observer);
                                            }),
                             subscriptions_.end());
    }

    void notify(std::optional<Value> value) {
        value_ = std::move(value);
        subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                            [](const std::shared_ptr<Wrapper>& wrapper) {
                                                return wrapper->observer.expired();
                                            }),
                             subscriptions_.end());
        // The pass walks the list as it stands now; handlers may subscribe or unsubscribe
        // while it runs. Copying the value keeps it valid if a handler notifies again.
        const auto pass = subscriptions_;
        const auto result = Result::success(value_);
        for (const auto& wrapper : pass) {
            wrapper->handler(result);
        }
        // A `once` subscription ends with the pass it took part in. One added by a handler
        // during the pass did not take part, so it waits for the next one.
        subscriptions_.erase(
            std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                           [&](const std::shared_ptr<Wrapper>& wrapper) {
                               return wrapper->type == ObservableSubscriptionType::once &&
                                      std::find(pass.begin(), pass.end(), wrapper) != pass.end();
                           }),
            subscriptions_.end());
    }

    const std::optional<Value>& value() const { return value_; }

    // How many subscriptions the list holds, including those of observers already gone.
    std::size_t subscriptionCount() const { return subscriptions_.size(); }

private:
    struct Wrapper {
        Wrapper(const std::shared_ptr<const void>& owner, ObservableSubscriptionType kind,
                Handler notifyHandler)
            : observer(owner), type(kind), handler(std::move(notifyHandler)) {}

        // Identity by control block: an observer that is gone can never match a new object
        // that happens to reuse its address.
        bool belongsTo(const std::shared_ptr<const void>& other) const {
            return !observer.owner_before(other) && !other.owner_before(observer);
        }

        std::weak_ptr<const void> observer;
        ObservableSubscriptionType type;
        Handler handler;
    };

    std::vector<std::shared_ptr<Wrapper>> subscriptions_;
    std::optional<Value> value_;
};

}  // namespace trovix
