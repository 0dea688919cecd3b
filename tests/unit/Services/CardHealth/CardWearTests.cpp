/*
 * Checks the ledger of bytes written to each card and what is estimated from it: wear, bytes per
 * day and the date to replace the card. Writes go in through add, estimate reads the totals back
 * for one UUID and capacity, and saveIfDue or save hands the ledger as JSON to a callback. The
 * table cases cover the arithmetic, the tests after them when the ledger is saved and what becomes
 * of one that cannot be read. Times are passed in with each call, so no test waits for a clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Services/CardHealth/CardWear.h"

namespace trovix {
namespace {

// Dates are made from seconds, while the tables count in days; each day is multiplied by this on
// its way in.
constexpr double kDay = 86400;
constexpr std::int64_t kGB = 1000000000;

struct Write {
    double day;  // when, in days since the reference date
    std::string uuid;
    std::int64_t capacity;
    std::int64_t bytes;
};

// One question to the ledger and the answer expected. The ledger starts from `saved`, takes
// `writes` in the order given, which need not be the order of their days, and is then asked at
// `now`.
struct WearCase {
    const char* what;
    std::string saved;  // the ledger as found at start
    std::vector<Write> writes;
    std::string uuid;  // the card asked about
    std::int64_t capacity;
    double endurance;
    double now;  // days
    std::int64_t bytesWritten;
    double wearPercent;
    double bytesPerDay;
    std::optional<double> replaceInDays;  // from `now`
};

class CardWearTableTest : public ::testing::TestWithParam<WearCase> {};

// Replays the writes into a fresh ledger and asks once. No save callback is given, as the table is
// about the figures alone.
TEST_P(CardWearTableTest, WearRateAndReplacementDate) {
    const auto& c = GetParam();
    CardWear wear(c.saved, nullptr);
    for (const auto& write : c.writes) {
        wear.add(write.uuid, write.capacity, write.bytes, Date{write.day * kDay});
    }
    const auto estimate = wear.estimate(c.uuid, c.capacity, c.endurance, Date{c.now * kDay});
    EXPECT_EQ(estimate.bytesWritten, c.bytesWritten);
    EXPECT_NEAR(estimate.wearPercent, c.wearPercent, 1e-9);
    EXPECT_NEAR(estimate.bytesPerDay, c.bytesPerDay, 1e-3);
    // An ASSERT, not an EXPECT: the lines below dereference both optionals once the expected one
    // is set, so they must agree first.
    ASSERT_EQ(estimate.replaceBy.has_value(), c.replaceInDays.has_value());
    if (c.replaceInDays) {
        EXPECT_NEAR((estimate.replaceBy->timeIntervalSinceReferenceDate - c.now * kDay) / kDay,
                    *c.replaceInDays, 1e-6);
    }
}

// Ten days of 25 GB on a 1 GB card rated 500 full writes: half its 500 GB, ten days left.
std::vector<Write> tenDaysOf(std::int64_t perDay, const std::string& uuid = "A1B2-C3D4") {
    std::vector<Write> writes;
    // The writes fall on days 100.5 to 109.5. Asked at 109.5, the rate counts the first day and
    // the last, ten in all: 250 GB / 10 = 25 GB a day. Asked at 119.5 it counts twenty and halves.
    for (int day = 0; day < 10; ++day) {
        writes.push_back({100.0 + day + 0.5, uuid, kGB, perDay});
    }
    return writes;
}

// The card can take capacity times endurance, and the date is what is left of that divided by the
// rate. Rated 3000, a 1 GB card takes 3000 GB: 250 GB is 8.33 %, and the other 2750 GB last 110
// days at 25 GB a day. With the clock gone back, both writes count as one day: 20 GB is 4 %, and
// 480 GB at 20 GB a day last 24 days.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardWearTableTest,
    ::testing::Values(
        WearCase{"new card: nothing written, no date",
                 "",
                 {},
                 "A1B2-C3D4",
                 kGB,
                 500,
                 100,
                 0,
                 0,
                 0,
                 std::nullopt},
        WearCase{"half worn", "", tenDaysOf(25 * kGB), "A1B2-C3D4", kGB, 500, 109.5, 250 * kGB, 50,
                 25.0 * kGB, 10.0},
        WearCase{"no rating given: the cautious default of 500", "", tenDaysOf(25 * kGB),
                 "A1B2-C3D4", kGB, 0, 109.5, 250 * kGB, 50, 25.0 * kGB, 10.0},
        WearCase{"a card rated higher lasts longer", "", tenDaysOf(25 * kGB), "A1B2-C3D4", kGB,
                 3000, 109.5, 250 * kGB, 250.0 / 30, 25.0 * kGB, 110.0},
        WearCase{"worn past its rating: replace now", "", tenDaysOf(60 * kGB), "A1B2-C3D4", kGB,
                 500, 109.5, 600 * kGB, 120, 60.0 * kGB, 0.0},
        WearCase{"days standing still slow the rate: 250 GB over 20 days", "", tenDaysOf(25 * kGB),
                 "A1B2-C3D4", kGB, 500, 119.5, 250 * kGB, 50, 12.5 * kGB, 20.0},
        WearCase{
            "rate zero: bytes counted but no day of use kept, no date",
            R"({"cards":[{"uuid":"A1B2-C3D4","capacity":1000000000,"written":100000000000,"days":[]}]})",
            {},
            "A1B2-C3D4",
            kGB,
            500,
            200,
            100 * kGB,
            20,
            0,
            std::nullopt},
        WearCase{"clock going back: the bytes go to the last day, the rate spans no negative "
                 "time",
                 "",
                 {{110.5, "A1B2-C3D4", kGB, 10 * kGB}, {105.5, "A1B2-C3D4", kGB, 10 * kGB}},
                 "A1B2-C3D4",
                 kGB,
                 500,
                 105.5,
                 20 * kGB,
                 4,
                 20.0 * kGB,
                 24.0},
        WearCase{"capacity changing is another card: its count starts again",
                 "",
                 {{100.5, "A1B2-C3D4", kGB, 100 * kGB}, {101.5, "A1B2-C3D4", 2 * kGB, 10 * kGB}},
                 "A1B2-C3D4",
                 2 * kGB,
                 500,
                 101.5,
                 10 * kGB,
                 1,
                 10.0 * kGB,
                 99.0},
        WearCase{"the old capacity is not that card any more",
                 "",
                 {{100.5, "A1B2-C3D4", kGB, 100 * kGB}, {101.5, "A1B2-C3D4", 2 * kGB, 10 * kGB}},
                 "A1B2-C3D4",
                 kGB,
                 500,
                 101.5,
                 0,
                 0,
                 0,
                 std::nullopt},
        WearCase{"unknown UUID: another card's writes are not its own", "", tenDaysOf(25 * kGB),
                 "FFFF-0000", kGB, 500, 109.5, 0, 0, 0, std::nullopt},
        WearCase{"size not known (the driver says none): bytes counted, no wear, no date",
                 "",
                 {{100.5, "A1B2-C3D4", 0, 10 * kGB}},
                 "A1B2-C3D4",
                 0,
                 500,
                 100.5,
                 10 * kGB,
                 0,
                 10.0 * kGB,
                 std::nullopt},
        WearCase{"no UUID: nothing counted", "", tenDaysOf(25 * kGB, ""), "", kGB, 500, 109.5, 0, 0,
                 0, std::nullopt},
        WearCase{"the rate is the last 14 days of use, not the first ones", "",
                 [] {
                     // These 400 GB count towards the wear but not the rate. With the 14 GB after
                     // them 414 of 500 GB are used, 82.8 %, and the 86 GB left last 86 days at 1
                     // GB a day.
                     auto writes = tenDaysOf(40 * kGB);
                     for (int day = 0; day < 14; ++day) {
                         writes.push_back({200.0 + day + 0.5, "A1B2-C3D4", kGB, kGB});
                     }
                     return writes;
                 }(),
                 "A1B2-C3D4", kGB, 500, 213.5, 414 * kGB, 82.8, 1.0 * kGB, 86.0}),
    [](const ::testing::TestParamInfo<WearCase>& info) {
        // The index is used because GoogleTest takes no spaces or punctuation in a parameter's
        // name, and the `what` texts are full of them.
        return "case" + std::to_string(info.index);
    });

TEST(CardWearTest, TheLedgerIsWrittenAtMostOnceAMinuteAndReadsBackTheSame) {
    std::vector<std::string> written;
    // Returning true tells the ledger that it was kept; the next test returns false.
    CardWear wear("", [&](const std::string& json) {
        written.push_back(json);
        return true;
    });
    struct Step {
        double at;  // seconds
        std::int64_t bytes;
        std::size_t writesAfter;
    };
    // The minute runs from the last save: 1059 is 59 s after the one at 1000, 1061 is 61 s after.
    // The last step, 30 s after the save at 500, leaves 10 bytes unsaved on purpose, for save()
    // below.
    const std::vector<Step> steps{
        {1000, 10, 1},  // the first change is kept at once
        {1030, 10, 1}, {1059, 10, 1},
        {1061, 10, 2}, {1062, 0, 2},  // nothing changed: nothing written
        {500, 10, 3},                 // the clock went back: a minute cannot be told, it is written
        {530, 10, 3},
    };
    for (const auto& step : steps) {
        wear.add("A1B2-C3D4", kGB, step.bytes, Date{step.at});
        wear.saveIfDue(Date{step.at});
        EXPECT_EQ(written.size(), step.writesAfter) << "at " << step.at;
    }
    wear.save();  // the program ends: what changed is not lost
    ASSERT_EQ(written.size(), 4u);
    CardWear again(written.back(), nullptr);
    ASSERT_NE(again.find("A1B2-C3D4"), nullptr);
    EXPECT_EQ(*again.find("A1B2-C3D4"), *wear.find("A1B2-C3D4"));
    // Six steps of 10 bytes; the one at 1062 added none.
    EXPECT_EQ(again.find("A1B2-C3D4")->bytesWritten, 60);
}

TEST(CardWearTest, AFailedWriteIsTriedAgainAfterAMinuteNotAfterEverySegment) {
    int attempts = 0;
    bool works = false;
    CardWear wear("", [&](const std::string&) {
        ++attempts;
        return works;
    });
    // The failed attempt at 0 starts the minute as a successful one would, so the changes at 10
    // and 20 s cause no further attempt.
    for (double at : {0.0, 10.0, 20.0}) {
        wear.add("A1B2-C3D4", kGB, 1, Date{at});
        wear.saveIfDue(Date{at});
    }
    EXPECT_EQ(attempts, 1);
    works = true;
    // Nothing is added here: the change from the failed attempt must still be waiting to be saved.
    wear.saveIfDue(Date{61});
    EXPECT_EQ(attempts, 2);
    wear.save();
    EXPECT_EQ(attempts, 2) << "written already";
}

TEST(CardWearTest, ALedgerThatCannotBeReadStartsAgain) {
    // Broken at a different depth each time: JSON cut short, an array at the top, cards that are
    // no list, entries with a wrong or absent uuid, a negative capacity. Each must leave an empty
    // ledger that still counts, so the 7 bytes added come back as exactly 7.
    for (const char* saved : {"{", "[]", R"({"cards":7})", R"({"cards":[{"uuid":5},{"x":1}]})",
                              R"({"cards":[{"uuid":"A","capacity":-5,"written":3}]})"}) {
        CardWear wear(saved, nullptr);
        EXPECT_EQ(wear.estimate("A", kGB, 500, Date{0}).bytesWritten, 0) << saved;
        wear.add("A", kGB, 7, Date{0});
        EXPECT_EQ(wear.estimate("A", kGB, 500, Date{0}).bytesWritten, 7) << saved;
    }
}

}  // namespace
}  // namespace trovix
