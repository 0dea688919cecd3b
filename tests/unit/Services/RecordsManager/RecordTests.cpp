/*
 * Checks the file name that carries a record's start and duration, in both directions, and what
 * makes two records equal. Record::fromFile turns a name into a record or into nothing, and
 * Record::fileName writes one with six decimals. The paths are only parsed here; no files are
 * created for them.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include "Services/RecordsManager/Record.h"

namespace trovix {
namespace {

TEST(RecordTest, NamesParseToStartAndDuration) {
    struct Case {
        const char* name;
        // A given duration wins over the one in the name, as in the second row, where 12 replaces
        // 60.25.
        std::optional<double> given;
        std::optional<std::pair<double, double>> expected;  // start, duration
    };
    const std::vector<Case> cases = {
        {"123.500000-=-60.250000.mov", std::nullopt, std::pair{123.5, 60.25}},
        {"123.500000-=-60.250000.mov", 12.0, std::pair{123.5, 12.0}},
        {"123.500000-=-0.000000.mov", std::nullopt, std::pair{123.5, 0.0}},
        {"x-=-1-=-2.mov", std::nullopt, std::nullopt},
        {"1-=-2.txt", std::nullopt, std::nullopt},
        {"1-=-2", std::nullopt, std::nullopt},
        {"1-=-2.mov.part", std::nullopt, std::nullopt},
        {"-5.5-=-3.mov", std::nullopt, std::pair{-5.5, 3.0}},
        {"abc.mov", std::nullopt, std::nullopt},
        {"1-=-2-=-3.mov", std::nullopt, std::nullopt},
        {"5.mov", std::nullopt, std::nullopt},
        {" 1-=-2.mov", std::nullopt, std::nullopt},
        {"1 -=-2.mov", std::nullopt, std::nullopt},
        {"1-=-2x.mov", std::nullopt, std::nullopt},
        {"1,5-=-2.mov", std::nullopt, std::nullopt},
        {"nan-=-2.mov", std::nullopt, std::nullopt},
        {"inf-=-2.mov", std::nullopt, std::nullopt},
        {"-=-.mov", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record =
            Record::fromFile(std::filesystem::path("/data/.dc_tmp") / c.name, c.given);
        // Stops at a mismatch, so c.expected is known to hold a value wherever it is read below.
        ASSERT_EQ(record.has_value(), c.expected.has_value()) << c.name;
        if (record) {
            EXPECT_EQ(record->start.timeIntervalSinceReferenceDate, c.expected->first) << c.name;
            EXPECT_EQ(record->duration, c.expected->second) << c.name;
            EXPECT_EQ(record->file.filename(), c.name);
        }
    }
}

TEST(RecordTest, NamesUseAPointWhateverTheLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = setlocale(LC_ALL, nullptr);
    // German writes a decimal comma, so number formatting that follows the locale would give
    // 123,500000 here.
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
    const auto name = Record::fileName(Date{123.5}, 60.25);
    const auto parsed = Record::fromFile(name);
    // Restored before the checks, since a failing ASSERT returns at once and would leave the
    // German locale to later tests.
    setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(name, "123.500000-=-60.250000.mov");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->duration, 60.25);
    // A start this large must still be written out in full, not with an exponent.
    EXPECT_EQ(Record::fileName(Date{8.25e8}, 0), "825000000.000000-=-0.000000.mov");
}

TEST(RecordTest, EqualityIsByFileOnly) {
    EXPECT_EQ((Record{"/a/1-=-2.mov", Date{1}, 2}), (Record{"/a/1-=-2.mov", Date{5}, 9}));
    EXPECT_NE((Record{"/a/1-=-2.mov", Date{1}, 2}), (Record{"/b/1-=-2.mov", Date{1}, 2}));
}

}  // namespace
}  // namespace trovix
