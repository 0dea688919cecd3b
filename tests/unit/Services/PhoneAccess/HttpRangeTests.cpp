/*
 * Checks ByteRange::parse against a table of range headers and contentRange against a single
 * value. Each row gives a file size and one of three outcomes: the whole file, an unsatisfiable
 * range, or a first byte with a length.
 */
#include <gtest/gtest.h>

#include "Services/PhoneAccess/HttpRange.h"

namespace trovix {
namespace {

TEST(ByteRangeTest, ReadsTheRangeABrowserAsksFor) {
    struct Case {
        const char* header;
        std::uint64_t size;
        bool whole;
        bool unsatisfiable;
        // Compared only when parse returns a range; the zeros in the other rows are not looked at.
        std::uint64_t first;
        std::uint64_t length;
    };
    // Both ends of a header's range are included, so 100-199 is 100 bytes and 999-999 is one.
    const Case cases[] = {
        {"", 1000, true, false, 0, 0},
        {"bytes=0-", 1000, false, false, 0, 1000},
        {"bytes=100-199", 1000, false, false, 100, 100},
        {"bytes=900-5000", 1000, false, false, 900, 100},  // clipped to the end
        {"bytes=-100", 1000, false, false, 900, 100},      // the last 100
        {"bytes=-5000", 1000, false, false, 0, 1000},
        {"bytes=999-999", 1000, false, false, 999, 1},
        {"bytes=1000-", 1000, false, true, 0, 0},  // past the end
        {"bytes=50-10", 1000, false, true, 0, 0},
        {"bytes=abc", 1000, false, true, 0, 0},
        {"bytes=-", 1000, false, true, 0, 0},
        {"bytes=-0", 1000, false, true, 0, 0},
        {"bytes=0-1,5-6", 1000, false, true, 0, 0},
        {"items=0-1", 1000, false, true, 0, 0},
        {"bytes= 1-2", 1000, false, true, 0, 0},
        {"bytes=+1-2", 1000, false, true, 0, 0},
        {"bytes=99999999999999999999-", 1000, false, true, 0, 0},
        {"bytes=0-", 0, false, true, 0, 0},  // an empty file has no bytes to give
    };
    for (const Case& item : cases) {
        bool unsatisfiable = false;
        const auto range = ByteRange::parse(item.header, item.size, unsatisfiable);
        EXPECT_EQ(unsatisfiable, item.unsatisfiable) << item.header;
        // An empty result has two meanings, and the flag tells them apart: whole file when false,
        // nothing to serve when true.
        EXPECT_EQ(!range.has_value(), item.whole || item.unsatisfiable) << item.header;
        if (range) {
            EXPECT_EQ(range->first, item.first) << item.header;
            EXPECT_EQ(range->length, item.length) << item.header;
        }
    }
}

TEST(ByteRangeTest, SaysWhichBytesItCarries) {
    // The last byte is first + length - 1, here 100 + 100 - 1 = 199.
    EXPECT_EQ((ByteRange{100, 100}).contentRange(1000), "bytes 100-199/1000");
}

}  // namespace
}  // namespace trovix
