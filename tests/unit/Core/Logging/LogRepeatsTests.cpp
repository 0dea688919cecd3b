/*
 * Drives LogRepeats through scripted timelines and checks which lines get written and which are
 * only counted. Each offer goes through admit, and each look or program end through takeDue; both
 * hand back summaries that are compared as text. Time is passed in as an argument, so a minute
 * goes by without waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Logging/LogRepeats.h"

namespace trovix {
namespace {

using std::chrono::seconds;

// One step: lines offered by a call site, the logger's look each second, or a program's end.
struct Step {
    // Only an offer uses line, times and written; a look or an end sets them to 0, so written must
    // stay 0 there.
    enum class Kind { offer, look, end };
    Kind kind;
    int at;  // seconds from the start
    int line = 1;
    int times = 1;
    int written = 0;                // of the lines offered
    std::vector<std::string> said;  // the counts said at this step
};

TEST(LogRepeatsTest, ASiteWritesAFewLinesAMinuteAndThenSaysHowManyMoreItHad) {
    using Kind = Step::Kind;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Steps within a case share one LogRepeats, so order matters. A minute is over at exactly 60
    // seconds: the look at 59 says nothing. In the second case 11 lines at 0 leave one held, the
    // line at 30 makes two, and the count quotes the latest held text. In the last case, an end
    // clears the count but not the minute's allowance, so the line at 6 is still held.
    const std::vector<Case> cases = {
        {"a flood: the first ten written, the others counted until the minute is over",
         {{Kind::offer, 0, 1, 1000, 10, {}},
          {Kind::look, 59, 0, 0, 0, {}},
          {Kind::look, 60, 0, 0, 0, {"wrong code 0 (repeated 990 more times in the last minute)"}},
          {Kind::offer, 61, 1, 1, 1, {}},
          {Kind::end, 62, 0, 0, 0, {}}}},
        {"the count comes before the site's next line when no look came between",
         {{Kind::offer, 0, 1, 11, 10, {}},
          {Kind::offer, 30, 1, 1, 0, {}},
          {Kind::offer,
           60,
           1,
           1,
           1,
           {"wrong code 30 (repeated 2 more times in the last minute)"}}}},
        {"another site is never held back",
         {{Kind::offer, 0, 1, 1000, 10, {}}, {Kind::offer, 1, 2, 10, 10, {}}}},
        {"a few lines a minute are all written",
         {{Kind::offer, 0, 1, 5, 5, {}},
          {Kind::offer, 50, 1, 5, 5, {}},
          {Kind::look, 60, 0, 0, 0, {}},
          {Kind::offer, 70, 1, 10, 10, {}}}},
        {"a program's end says what is counted, its minute over or not",
         {{Kind::offer, 0, 1, 20, 10, {}},
          {Kind::end, 5, 0, 0, 0, {"wrong code 0 (repeated 10 more times in the last minute)"}},
          {Kind::offer, 6, 1, 1, 0, {}},
          {Kind::end, 7, 0, 0, 0, {"wrong code 6 (repeated 1 more time in the last minute)"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRepeats repeats;
        const LogRepeats::Clock::time_point start{};
        for (const Step& step : c.steps) {
            const auto now = start + seconds(step.at);
            std::vector<LogRepeats::Summary> due;
            int written = 0;
            if (step.kind == Kind::offer) {
                for (int i = 0; i < step.times; ++i) {
                    // File and function are the same for each offer, so the line number alone
                    // tells sites apart. The text varies with the step's time, yet still counts
                    // towards the same site.
                    written +=
                        repeats.admit(LogLevel::warning, "Engine/PhoneAccess", "pair", step.line,
                                      "wrong code " + std::to_string(step.at), now, due)
                            ? 1
                            : 0;
                }
            } else {
                // At an end the second argument is true, which brings out counts whose minute is
                // still running.
                due = repeats.takeDue(now, step.kind == Kind::end);
            }
            std::vector<std::string> said;
            for (const auto& summary : due) {
                said.push_back(summary.message());
                EXPECT_EQ(summary.file, "Engine/PhoneAccess");
                EXPECT_EQ(summary.function, "pair") << "said at its own call site";
            }
            EXPECT_EQ(written, step.written) << "at " << step.at;
            EXPECT_EQ(said, step.said) << "at " << step.at;
        }
    }
}

TEST(LogRepeatsTest, ACountIsSaidAtTheWorstLevelItHeld) {
    LogRepeats repeats;
    const LogRepeats::Clock::time_point start{};
    std::vector<LogRepeats::Summary> due;
    // Ten lines use up the allowance, so i == 10, the error, is the first one held. The warning
    // after it must not lower the level, and the count is 12 - 10 = 2.
    for (int i = 0; i < 12; ++i) {
        repeats.admit(i == 10 ? LogLevel::error : LogLevel::warning, "Engine/X", "f", 7, "m", start,
                      due);
    }
    const auto summaries = repeats.takeDue(start + LogRepeats::kWindow);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].level, LogLevel::error);
    EXPECT_EQ(summaries[0].count, 2u);
    EXPECT_EQ(summaries[0].line, 7);
}

}  // namespace
}  // namespace trovix
