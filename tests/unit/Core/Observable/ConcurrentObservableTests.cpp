/*
 * Puts ConcurrentObservable under two kinds of strain: observers that come and go while another
 * thread publishes, and handlers that change the subscriptions from inside a notification. A
 * lasting observer proves that no value is lost or reordered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Observable/ConcurrentObservable.h"

namespace trovix {
namespace {

TEST(ConcurrentObservableTest, SubscribersComeAndGoWhileAnotherThreadPublishes) {
    ConcurrentObservable<int> numbers;
    constexpr int kValues = 20000;
    numbers.notify(-1);  // a value to be told at once from the start
    auto steady = std::make_shared<int>();
    std::vector<int> seen;  // only the publishing thread writes it
    numbers.subscribe(steady, false, [&](const int& value) { seen.push_back(value); });

    std::atomic<bool> published = false;
    std::thread publisher([&] {
        for (int value = 0; value < kValues; ++value) {
            numbers.notify(value);
        }
        published = true;
    });
    // Observers subscribe, are told the last value at once, unsubscribe or simply go.
    std::atomic<int> toldAtOnce = 0;
    // The check on round 0 guarantees one subscription even if the publisher has already finished.
    for (int round = 0; round == 0 || !published; ++round) {
        auto passing = std::make_shared<int>();
        // Runs on this thread for the immediate value and on the publishing thread for later ones,
        // so the counter must be atomic.
        numbers.subscribe(passing, true, [&](const int&) { ++toldAtOnce; });
        // Even rounds unsubscribe; odd rounds let the observer expire at the end of the scope,
        // leaving a dead entry for notify to drop.
        if (round % 2 == 0) {
            numbers.unsubscribe(passing);
        }
    }
    publisher.join();

    ASSERT_EQ(seen.size(), std::size_t(kValues)) << "the steady observer missed nothing";
    for (int value = 0; value < kValues; ++value) {
        ASSERT_EQ(seen[std::size_t(value)], value) << "in the order published";
    }
    EXPECT_GT(toldAtOnce, 0);
    // An observer may have expired after the publisher's last pass, so one more pass is needed
    // before counting.
    numbers.notify(kValues);
    EXPECT_EQ(numbers.subscriptionCount(), 1u) << "the observers that went were dropped";
    EXPECT_EQ(numbers.value(), kValues);
}

TEST(ConcurrentObservableTest, AHandlerMayUnsubscribeItselfAndOthers) {
    ConcurrentObservable<int> numbers;
    auto first = std::make_shared<int>();
    auto second = std::make_shared<int>();
    std::vector<int> firstSaw, secondSaw;
    numbers.subscribe(first, false, [&](const int& value) {
        firstSaw.push_back(value);
        // Unsubscribing from inside a handler must neither block nor disturb the pass that is
        // calling it.
        numbers.unsubscribe(first);
        numbers.unsubscribe(second);
    });
    numbers.subscribe(second, false, [&](const int& value) { secondSaw.push_back(value); });

    numbers.notify(1);
    numbers.notify(2);

    EXPECT_EQ(firstSaw, std::vector<int>{1});
    EXPECT_EQ(secondSaw, std::vector<int>{1}) << "a pass under way goes on with the list it had";
    EXPECT_EQ(numbers.subscriptionCount(), 0u);
}

}  // namespace
}  // namespace trovix
