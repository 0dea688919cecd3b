#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Dispatch/ManualMainQueue.h"

namespace trovix {
namespace {

TEST(ManualMainQueueTest, NothingRunsUntilDrainedThenAllInOrderIncludingFollowUps) {
    ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.async([&] {
        ran.push_back("first");
        queue.async([&] { ran.push_back("follow-up"); });
    });
    queue.async([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "follow-up"}));
}

TEST(ManualMainQueueTest, DelayedTasksFireAtTheirVirtualMomentInDueOrder) {
    ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.asyncAfter(3, [&] { ran.push_back("status@3@" + std::to_string(queue.now())); });
    queue.asyncAfter(0.25, [&] {
        ran.push_back("fade@0.25");
        queue.asyncAfter(0.25, [&] { ran.push_back("fade@0.5"); });
    });
    queue.asyncAfter(-1, [&] { ran.push_back("negative delay runs now"); });
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"negative delay runs now"}));

    queue.advance(1);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[1], "fade@0.25");
    EXPECT_EQ(ran[2], "fade@0.5");
    queue.advance(1.999);
    EXPECT_EQ(ran.size(), 3u) << "not due yet";
    queue.advance(0.001);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3].rfind("status@3@3", 0), 0u) << ran[3];
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueueTest, EqualDueTimesKeepPostingOrder) {
    ManualMainQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        queue.asyncAfter(1, [&ran, i] { ran.push_back(i); });
    }
    queue.advance(1);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace trovix
