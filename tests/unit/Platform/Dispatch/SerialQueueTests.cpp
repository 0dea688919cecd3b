#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "Platform/Dispatch/SerialQueue.h"

namespace trovix {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInPostingOrderOnItsOwnThread) {
    std::vector<int> ran;
    std::atomic<int> concurrent{0};
    bool overlapped = false;
    bool onCaller = false;
    {
        SerialQueue queue("com.quillmoor.RecordingUseCase");
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                overlapped = overlapped || concurrent.fetch_add(1) != 0;
                onCaller = onCaller || !queue.isCurrent();
                ran.push_back(i);
                concurrent.fetch_sub(1);
            });
        }
        EXPECT_FALSE(queue.isCurrent());
    }  // destruction runs what was posted
    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(SerialQueueTest, ThreadIsNamedAfterTheLabel) {
    struct Case {
        const char* label;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"com.quillmoor.CameraSessionQueue", "CameraSessionQu"},
        {"com.quillmoor.RecordingUseCase", "RecordingUseCas"},
        {"plain", "plain"},
        {"trailing.", "trailing."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialQueue::threadNameFor(c.label), c.name) << c.label;
    }
    SerialQueue queue("com.quillmoor.CameraSessionQueue");
    char name[16] = {};
    queue.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    EXPECT_STREQ(name, "CameraSessionQu");
}

TEST(SerialQueueTest, SyncWaitsForTheTaskAndEarlierOnes) {
    SerialQueue queue("test.sync");
    int value = 0;
    queue.async([&] { value = 1; });
    queue.sync([&] { value *= 10; });
    EXPECT_EQ(value, 10);
}

TEST(SerialQueueTest, QueueReleasedFromItsOwnTaskShutsDownCleanly) {
    auto queue = std::make_shared<SerialQueue>("test.self");
    std::promise<void> done;
    auto finished = done.get_future();
    SerialQueue* raw = queue.get();
    raw->async([&, owned = std::move(queue)]() mutable {
        owned.reset();  // the last owner lets go on the worker thread
        done.set_value();
    });
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(SerialQueueDeathTest, SyncFromItsOwnQueueIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("test.deadlock");
            queue.sync([&] { queue.sync([] {}); });
        },
        "sync called on its own queue: test.deadlock");
}

}  // namespace
}  // namespace trovix
