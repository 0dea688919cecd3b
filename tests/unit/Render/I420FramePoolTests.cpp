#include <gtest/gtest.h>

#include <thread>

#include "Render/I420FramePool.h"

namespace trovix {
namespace {

TEST(I420FramePoolTest, AFrameComesBackOnlyOnceNobodyHoldsIt) {
    I420FramePool pool(4);
    auto first = pool.take(64, 36);
    const I420Image* address = first.get();
    auto second = pool.take(64, 36);
    EXPECT_NE(second.get(), address) << "held: another frame";
    first.reset();
    EXPECT_EQ(pool.take(64, 36).get(), address) << "let go: the same frame again";
    EXPECT_EQ(pool.framesKept(), 2u);
}

TEST(I420FramePoolTest, FramesPastTheCapacityAreMadeForTheMomentOnly) {
    I420FramePool pool(2);
    std::vector<std::shared_ptr<I420Image>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool.take(64, 36));
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->width(), 64);
    }
    EXPECT_EQ(pool.framesKept(), 2u);
    held.clear();
    EXPECT_EQ(pool.framesKept(), 2u);
}

TEST(I420FramePoolTest, FramesOfAnOldSizeGoAsTheyComeBack) {
    I420FramePool pool(4);
    auto out = pool.take(64, 36);
    pool.take(64, 36);  // straight back on the shelf
    EXPECT_EQ(pool.framesKept(), 2u);
    const auto larger = pool.take(128, 72);
    EXPECT_EQ(larger->width(), 128);
    EXPECT_EQ(pool.framesKept(), 2u) << "the shelved small frame went, the held one is still out";
    out.reset();
    EXPECT_EQ(pool.framesKept(), 1u);
    const auto again = pool.take(128, 72);
    EXPECT_NE(again.get(), larger.get());
    EXPECT_EQ(again->width(), 128);
}

// The encoder's thread may let go of a frame after the compositor (and its pool) is gone.
TEST(I420FramePoolTest, AFrameMayOutliveItsPool) {
    std::shared_ptr<I420Image> survivor;
    {
        I420FramePool pool(2);
        survivor = pool.take(64, 36);
    }
    std::thread([frame = std::move(survivor)]() mutable {
        frame->y()[0] = 1;
        frame.reset();
    }).join();
}

}  // namespace
}  // namespace trovix
