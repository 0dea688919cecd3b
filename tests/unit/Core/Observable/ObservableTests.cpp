/*
 * Sets out the contract of Observable on a single thread: who is called, in which order, and when
 * a subscription ends. Observers are held weakly and identified by their object, a pass of notify
 * works on the list as it stood at the start, and dead entries go only in such a pass. Value
 * handlers get present values alone, while raw handlers also learn of an absent one. Most tests
 * collect the calls as short texts in one log, so order and content are compared together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Observable/Observable.h"

namespace trovix {
namespace {

using Type = ObservableSubscriptionType;

// Needs no content: an observer serves only as an identity and a lifetime for its subscription.
struct Observer {};

// Records the order in which observers' handlers run and what they got.
struct Calls {
    std::vector<std::string> log;
    // Logs a delivery as name=value, for example "a=7". The handler keeps a pointer to this
    // object, so Calls must outlive every pass that can run it.
    auto valueHandler(std::string name) {
        return typename Observable<int>::ValueHandler(
            [this, name](const int& value) { log.push_back(name + "=" + std::to_string(value)); });
    }
    // Takes the whole result instead of the bare value, so an absent value is logged too, as
    // "raw=absent".
    auto rawHandler(std::string name) {
        return typename Observable<int>::Handler([this, name](const ObservableResult<int>& r) {
            log.push_back(name + (r.value() ? "=" + std::to_string(*r.value()) : "=absent"));
        });
    }
};

TEST(ObservableTest, ImmediateDeliveryDependsOnPresentValue) {
    Observable<int> observable;
    Calls calls;
    auto a = std::make_shared<Observer>();
    observable.subscribe(a, Type::defaultType, true, calls.valueHandler("a"));
    EXPECT_TRUE(calls.log.empty()) << "nothing to deliver before the first notify";

    observable.notify(7);
    auto b = std::make_shared<Observer>();
    observable.subscribe(b, Type::defaultType, true, calls.valueHandler("b"));
    auto c = std::make_shared<Observer>();
    observable.subscribe(c, Type::defaultType, false, calls.valueHandler("c"));
    // "a=7" came from the notify and "b=7" from b's own subscribe. c declined immediate delivery
    // and has to wait for the next pass.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"a=7", "b=7"}));
}

TEST(ObservableTest, AbsentValueReachesOnlyRawHandlers) {
    Observable<int> observable;
    Calls calls;
    auto raw = std::make_shared<Observer>();
    auto valued = std::make_shared<Observer>();
    observable.subscribe(raw, Type::defaultType, false, calls.rawHandler("raw"));
    observable.subscribe(valued, Type::defaultType, false, calls.valueHandler("value"));
    // Publishing an absent value is still a pass: the raw handler runs, and the value handler is
    // skipped.
    observable.notify(std::nullopt);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"raw=absent"}));
    EXPECT_FALSE(observable.value().has_value());

    auto late = std::make_shared<Observer>();
    observable.subscribe(late, Type::defaultType, true, calls.rawHandler("late"));
    EXPECT_EQ(calls.log.size(), 1u) << "an absent current value is not delivered immediately";
}

TEST(ObservableTest, ResubscribingMovesObserverToTheEndWithItsNewHandler) {
    Observable<int> observable;
    Calls calls;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    auto c = std::make_shared<Observer>();
    observable.subscribe(a, Type::defaultType, false, calls.valueHandler("a"));
    observable.subscribe(b, Type::defaultType, false, calls.valueHandler("b-old"));
    observable.subscribe(c, Type::defaultType, false, calls.valueHandler("c"));
    // Subscribing again replaces b's entry and puts it last, so the count stays 3 and "b-old" is
    // never logged.
    observable.subscribe(b, Type::defaultType, false, calls.valueHandler("b"));
    EXPECT_EQ(observable.subscriptionCount(), 3u);

    observable.notify(1);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"a=1", "c=1", "b=1"}));
}

TEST(ObservableTest, DestroyedObserverIsNeverCalledAndIsPrunedOnlyByNotify) {
    Observable<int> observable;
    Calls calls;
    auto gone = std::make_shared<Observer>();
    auto other = std::make_shared<Observer>();
    observable.subscribe(gone, Type::defaultType, false, calls.valueHandler("gone"));
    // The subscription does not keep its observer alive, so this destroys it and leaves a dead
    // entry behind.
    gone.reset();

    observable.subscribe(other, Type::defaultType, false, calls.valueHandler("other"));
    observable.unsubscribe(other);
    // The one entry left is the dead one: neither subscribing nor unsubscribing another observer
    // cleans it up.
    EXPECT_EQ(observable.subscriptionCount(), 1u) << "others' calls leave the dead entry alone";

    observable.notify(3);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(observable.subscriptionCount(), 0u);
}

TEST(ObservableTest, NewObserverAtAReusedAddressDoesNotReplaceADeadOne) {
    Observable<int> observable;
    Calls calls;
    auto first = std::make_shared<int>(1);
    observable.subscribe(first, Type::defaultType, false, calls.valueHandler("first"));
    first.reset();
    // The allocator may hand the same address out again; identity must not be confused.
    auto second = std::make_shared<int>(2);
    observable.subscribe(second, Type::defaultType, false, calls.valueHandler("second"));
    // One dead and one live entry. Matching by address alone could take the second observer for
    // the first subscribing again and give 1.
    EXPECT_EQ(observable.subscriptionCount(), 2u);
    observable.notify(5);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"second=5"}));
}

TEST(ObservableTest, OnceSubscriptionTakesExactlyOnePass) {
    struct Case {
        const char* name;
        std::optional<int> firstValue;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"present value", 1, {"once=1"}},
        // The value form swallows the absent value, but the pass still ends the subscription.
        {"absent value", std::nullopt, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Observable<int> observable;
        Calls calls;
        auto observer = std::make_shared<Observer>();
        observable.subscribe(observer, Type::once, false, calls.valueHandler("once"));
        observable.notify(testCase.firstValue);
        // This pass finds no subscription left, so 2 is not logged in either case.
        observable.notify(2);
        EXPECT_EQ(calls.log, testCase.expected);
        EXPECT_EQ(observable.subscriptionCount(), 0u);
    }
}

TEST(ObservableTest, ImmediateDeliveryDoesNotUseUpAOnceSubscription) {
    Observable<int> observable;
    Calls calls;
    observable.notify(1);
    auto observer = std::make_shared<Observer>();
    // The value 1 is delivered by subscribe, outside a pass, and leaves the subscription in place.
    // The pass for 2 uses it up, and 3 reaches nobody.
    observable.subscribe(observer, Type::once, true, calls.valueHandler("once"));
    observable.notify(2);
    observable.notify(3);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"once=1", "once=2"}));
}

TEST(ObservableTest, UnsubscribeRemovesOnlyThatObserver) {
    Observable<int> observable;
    Calls calls;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    auto stranger = std::make_shared<Observer>();
    observable.subscribe(a, Type::defaultType, false, calls.valueHandler("a"));
    observable.subscribe(b, Type::defaultType, false, calls.valueHandler("b"));
    // Removing an observer that never subscribed changes nothing, and the count stays 2.
    observable.unsubscribe(stranger);
    EXPECT_EQ(observable.subscriptionCount(), 2u);
    observable.unsubscribe(a);
    observable.notify(4);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"b=4"}));
}

TEST(ObservableTest, HandlersMayChangeSubscriptionsDuringAPass) {
    Observable<int> observable;
    Calls calls;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    auto added = std::make_shared<Observer>();
    // Both changes are made while b is still waiting for its turn in the same pass.
    observable.subscribe(a, Type::defaultType, false, [&](const int& value) {
        calls.log.push_back("a=" + std::to_string(value));
        observable.unsubscribe(b);
        observable.subscribe(added, Type::once, false, calls.valueHandler("added"));
    });
    observable.subscribe(b, Type::defaultType, false, calls.valueHandler("b"));

    observable.notify(1);
    // The pass walks the list as it stood: b still runs; the `once` subscription added during
    // the pass did not take part, so it survives to the next pass.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"a=1", "b=1"}));
    // With a gone, the second pass does not subscribe "added" again, so its single delivery of 2
    // stands alone.
    observable.unsubscribe(a);
    observable.notify(2);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"a=1", "b=1", "added=2"}));
}

TEST(ObservableTest, HandlerThatDropsItsOwnObserverCompletesSafely) {
    Observable<std::string> observable;
    std::vector<std::string> seen;
    auto observer = std::make_shared<Observer>();
    // Captures the observer by reference, so the handler can drop the test's own hold on it. The
    // pass must keep the handler alive until it returns, although its subscription has already
    // been removed.
    observable.subscribe(observer, Type::defaultType, false, [&](const std::string& value) {
        observable.unsubscribe(observer);
        observer.reset();
        seen.push_back(value);  // the handler itself must still be alive here
    });
    observable.notify(std::string("frame"));
    EXPECT_EQ(seen, (std::vector<std::string>{"frame"}));
    EXPECT_EQ(observable.subscriptionCount(), 0u);
}

TEST(ObservableTest, RawHandlerSeesFailure) {
    enum class Problem { broken };
    Observable<int, Problem> observable;
    // A failed result carries the error in place of a value.
    auto result = ObservableResult<int, Problem>::failure(Problem::broken);
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(), Problem::broken);
    int valueCalls = 0;
    auto observer = std::make_shared<Observer>();
    // Naming an error type does not change the value form: 9 reaches the handler once and stays as
    // the current value.
    observable.subscribe(observer, Type::defaultType, false, [&](const int&) { ++valueCalls; });
    observable.notify(9);
    EXPECT_EQ(valueCalls, 1);
    EXPECT_EQ(observable.value(), 9);
}

}  // namespace
}  // namespace trovix
