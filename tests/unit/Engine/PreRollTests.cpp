/*
 * Checks the short store of recent frames: which frames it hands back, in what order, and whether
 * each is the same buffer or a copy. Small hand-made frames go in through keep, and take returns
 * what is held and leaves the store empty. Two limits are tried apart, a span of time and a number
 * of bytes, by making the other too large to matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/PreRoll.h"

namespace trovix {
namespace {

// A 4×2 frame filled with `value`, its rows padded to 8 bytes but for the last one, which ends
// at its last pixel (a copy reads no further); `writable` as the capture marks its own memory.
SampleBufferRef frameAt(double time, std::uint8_t value, bool writable) {
    // 20 bytes: two luma rows of 8, then one chroma row of 4 with no padding, starting at byte 16.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(8 * 2 + 4, value);
    auto frame = std::make_shared<SampleBuffer>();
    frame->presentationTime = time;
    frame->pixelFormat = PixelFormat::yCbCr;
    frame->width = 4;
    frame->height = 2;
    frame->planes = {{bytes->data(), 4, 2, 8}, {bytes->data() + 16, 2, 1, 8}};
    frame->planesWritable = writable;
    // The planes hold bare pointers into the vector, so the frame must share its ownership or they
    // would dangle on return.
    frame->storage = bytes;
    return frame;
}

TEST(PreRollTest, KeepsTheLastMomentInOrderAndCopiesWhatOthersMayChange) {
    struct Case {
        const char* what;
        bool writable;
        bool composedToo;
        bool copied;
    };
    for (const Case& c : {Case{"its own memory, passed by", true, false, false},
                          Case{"its own memory, composed too", true, true, true},
                          Case{"the camera's memory", false, false, true}}) {
        SCOPED_TRACE(c.what);
        PreRoll preRoll(1.0, 1 << 20);
        const auto frame = frameAt(10.0, 7, c.writable);
        preRoll.keep(frame, c.composedToo);
        auto kept = preRoll.take();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.front() == frame, !c.copied);
        EXPECT_TRUE(kept.front()->planesWritable) << "the holder may draw over it";
        EXPECT_EQ(kept.front()->planes[0].data[0], 7);
        EXPECT_EQ(kept.front()->planes[1].data[3], 7);
        EXPECT_EQ(kept.front()->presentationTime, 10.0);
        EXPECT_TRUE(preRoll.empty()) << "taken";
    }
}

TEST(PreRollTest, HoldsASecondWithinItsBytesAndStartsAfreshWhenTheClockGoesBack) {
    // 24 is three rows (two luma, one chroma) of 8 bytes, the last counted with its padding though
    // the frame has 20.
    PreRoll preRoll(1.0, 5 * 24);  // what a frame's strides span: 5 frames
    for (int i = 0; i <= 30; ++i) {
        preRoll.keep(frameAt(i / 10.0, 0, true), false);
    }
    auto kept = preRoll.take();
    ASSERT_EQ(kept.size(), 5u) << "the byte budget bounds it before the second does";
    // Of the frames at 0.0 to 3.0, the last five are 2.6, 2.7, 2.8, 2.9 and 3.0.
    EXPECT_DOUBLE_EQ(*kept.front()->presentationTime, 2.6);

    PreRoll byTime(1.0, 1 << 20);
    for (int i = 0; i <= 30; ++i) {
        byTime.keep(frameAt(i / 10.0, 0, true), false);
    }
    kept = byTime.take();
    // Both ends count, so a span of one second at ten frames a second holds 11.
    ASSERT_EQ(kept.size(), 11u) << "2.0 to 3.0";
    EXPECT_NEAR(*kept.front()->presentationTime, 2.0, 1e-9);

    for (int i = 0; i < 5; ++i) {
        byTime.keep(frameAt(50 + i / 10.0, 0, true), false);
    }
    // The five frames from 50.0 on lie ahead of this one in time, and none may stay beside it.
    byTime.keep(frameAt(1.0, 0, true), false);  // the camera opened again
    kept = byTime.take();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->presentationTime, 1.0);
}

}  // namespace
}  // namespace trovix
