/*
 * Checks when LiveView asks for frames and what its viewers get back, with a fake compositor and
 * real time. A viewer waiting in next leads to an ask, the fake delivers an image from another
 * thread, and next returns it as a JPEG with a sequence number. Viewers pass in the last number
 * they showed in order to get a newer picture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Services/PhoneAccess/LiveView.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;

// A compositor stand-in: each ask is answered from a thread of its own with a small grey
// picture of the size asked for, unless it is told to stay silent.
struct FakeCompositor {
    std::atomic<int> asks = 0;
    std::atomic<bool> silent = false;
    std::mutex deliveriesMutex;
    std::vector<std::thread> deliveries;

    LiveView::AskForFrame asker() {
        // The closure keeps a bare pointer to the compositor, so each test declares the compositor
        // before the view and it outlives it.
        return [this](Size fit, LiveView::Deliver deliver) {
            // Counted before the silent check, so unanswered asks are included.
            ++asks;
            if (silent) {
                return;
            }
            std::lock_guard lock(deliveriesMutex);
            deliveries.emplace_back([fit, deliver = std::move(deliver)] {
                auto frame = std::make_shared<I420Image>(static_cast<int>(fit.width) / 4,
                                                         static_cast<int>(fit.width) / 8);
                deliver(frame);
            });
        };
    }
    ~FakeCompositor() {
        std::lock_guard lock(deliveriesMutex);
        // Destroying a std::thread that is still joinable ends the program, so each delivery is
        // joined first.
        for (auto& delivery : deliveries) {
            delivery.join();
        }
    }
};

TEST(LiveViewTest, NothingIsAskedWhileNobodyWatches) {
    FakeCompositor compositor;
    auto view = std::make_shared<LiveView>(compositor.asker(), 20, 64);
    // At 20 pictures a second this is two periods, long enough for an unwanted ask to show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(compositor.asks, 0);
    EXPECT_EQ(view->framesAsked(), 0u);
}

TEST(LiveViewTest, ViewersSharePicturesAtNoMoreThanTheRate) {
    FakeCompositor compositor;
    auto view = std::make_shared<LiveView>(compositor.asker(), 20, 64);
    std::atomic<int> received[2] = {0, 0};
    const auto watch = [&view, &received](int viewer) {
        std::uint64_t shown = 0;
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            const auto picture = view->next(shown, 500ms);
            // A failed ASSERT returns from this lambda only, so the threads can still be joined.
            ASSERT_TRUE(picture.has_value());
            ASSERT_GT(picture->sequence, shown);
            ASSERT_GT(picture->jpeg->size(), 2u);
            EXPECT_EQ(static_cast<unsigned char>((*picture->jpeg)[0]), 0xFF) << "a JPEG";
            shown = picture->sequence;
            ++received[viewer];
        }
    };
    std::thread first(watch, 0);
    std::thread second(watch, 1);
    first.join();
    second.join();
    // 20 a second for one second, for both viewers together; the first ask comes at once.
    EXPECT_LE(compositor.asks, 22);
    EXPECT_GE(compositor.asks, 5);
    EXPECT_GE(received[0], 5);
    EXPECT_GE(received[1], 5);
}

TEST(LiveViewTest, AnOldPictureIsNotHandedToANewViewer) {
    FakeCompositor compositor;
    auto view = std::make_shared<LiveView>(compositor.asker(), 20, 64, 100ms);
    ASSERT_TRUE(view->next(0, 1s).has_value());
    // Twice the 100 ms age limit given to the constructor, so the first picture is now too old to
    // hand out.
    std::this_thread::sleep_for(200ms);
    compositor.silent = true;  // the camera went away meanwhile
    EXPECT_FALSE(view->next(0, 300ms).has_value());
}

TEST(LiveViewTest, ASilentCompositorGivesNothingAndClosingEndsTheWait) {
    FakeCompositor compositor;
    compositor.silent = true;
    auto view = std::make_shared<LiveView>(compositor.asker(), 20, 64);
    EXPECT_FALSE(view->next(0, 300ms).has_value());
    EXPECT_EQ(compositor.asks, 1) << "an unanswered ask is not repeated at once";

    std::thread closer([view] {
        std::this_thread::sleep_for(100ms);
        view->close();
    });
    const auto start = std::chrono::steady_clock::now();
    // The close comes after about 100 ms. Returning within 5 seconds shows that it ended the wait,
    // not the 10 second timeout.
    EXPECT_FALSE(view->next(0, 10s).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    closer.join();
}

}  // namespace
}  // namespace trovix
