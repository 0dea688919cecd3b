#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Dispatch/MainRunLoop.h"

namespace trovix {
namespace {

TEST(MainRunLoopTest, RunsTasksFromOtherThreadsOnTheCallingThreadUntilQuit) {
    MainRunLoop loop;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnMainThread = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.async([&, i] {
                allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
                ran.push_back(i);
                if (i == 99) {
                    loop.quit();
                }
            });
        }
    });
    loop.run();
    poster.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    EXPECT_TRUE(allOnMainThread);
}

TEST(MainRunLoopTest, DelayedTasksRunAfterImmediateOnesInDueOrder) {
    MainRunLoop loop;
    std::vector<std::string> ran;
    loop.asyncAfter(0.02, [&] {
        ran.push_back("later");
        loop.quit();
    });
    loop.asyncAfter(0.01, [&] { ran.push_back("sooner"); });
    loop.async([&] { ran.push_back("now"); });
    loop.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "sooner", "later"}));
}

TEST(MainRunLoopTest, QuitBeforeRunReturnsAtOnceAndDropsPendingTasks) {
    MainRunLoop loop;
    bool ran = false;
    loop.async([&] { ran = true; });
    loop.quit();
    loop.run();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace trovix
