/*
 * Checks that StringTable reads quoted key and value pairs, undoes escapes, and answers Not__found
 * for a key it lacks.
 */
#include <gtest/gtest.h>

#include "Core/Localization/StringTable.h"

namespace trovix {
namespace {

TEST(StringTableTest, ParsesEntriesAndAnswersNotFoundForTheRest) {
    const auto table = StringTable::parse(R"(// comment
"Unit__Speed_Metric" = "km/h";
  "Quoted" = "say \"hi\"\\";
"Multi"="line\nbreak";

"Broken" = "unterminated;
not an entry
"Unit__Speed_Metric" = "km/h again";
)");
    // Four lines parse, but the repeated key counts once, hence 3. The unterminated line is
    // skipped without losing the entry after it.
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.localized("Unit__Speed_Metric"), "km/h again") << "the last entry wins";
    EXPECT_EQ(table.localized("Quoted"), "say \"hi\"\\");
    EXPECT_EQ(table.localized("Multi"), "line\nbreak");
    EXPECT_EQ(table.localized("Broken"), "Not__found");
    EXPECT_EQ(table.localized("Missing"), "Not__found");
}

TEST(StringTableTest, ProgramTableShipsTheUnitTexts) {
    const auto table = StringTable::main();
    EXPECT_EQ(table->localized("Unit__Speed_Metric"), "km/h");
    EXPECT_EQ(table->localized("Unit__Speed_US"), "mph");
    // An unreadable file gives a table that answers Not__found, not an error.
    EXPECT_EQ(StringTable::load("/nonexistent/Localizable.strings").localized("x"), "Not__found");
}

}  // namespace
}  // namespace trovix
