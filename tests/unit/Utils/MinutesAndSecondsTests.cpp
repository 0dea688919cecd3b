/*
 * Checks minutesAndSecondsText against a table: fractions are cut, not rounded, whole hours drop
 * out so that 3725 seconds reads 02:05, and negative, NaN or infinite input reads 00:00.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Utils/Formatting/MinutesAndSeconds.h"

namespace trovix {
namespace {

TEST(MinutesAndSecondsTest, TruncatesAndLeavesOutHours) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},     {0.4, "00:00"}, {59.9, "00:59"},         {60, "01:00"},
        {61.99, "01:01"}, {65, "01:05"},  {3599.99, "59:59"},      {3600, "00:00"},
        {3725, "02:05"},  {-3, "00:00"},  {std::nan(""), "00:00"}, {INFINITY, "00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(minutesAndSecondsText(seconds), text) << seconds;
    }
}

}  // namespace
}  // namespace trovix
