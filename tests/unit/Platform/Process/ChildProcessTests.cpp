#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Process/ChildProcess.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcessTest, RunsTheProgramWithItsArgumentsAsTheyAre) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"/bin/echo", {"a b", "$HOME;touch x", "`id`"}, 0, "a b $HOME;touch x `id`\n"},
        {"/bin/true", {}, 0, ""},
        {"/bin/false", {}, 1, ""},
    };
    for (const auto& [program, arguments, exitCode, output] : cases) {
        const auto result = ChildProcess::run(program, arguments, 5s);
        ASSERT_TRUE(result) << program;
        EXPECT_EQ(result->exitCode, exitCode) << program;
        EXPECT_EQ(result->output, output) << program;
    }
}

TEST(ChildProcessTest, AProgramThatCannotStartOrDoesNotEndGivesNothing) {
    EXPECT_FALSE(ChildProcess::run("/nonexistent/program", {}, 5s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ChildProcess::run("/bin/sleep", {"30"}, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "killed, not waited for";
}

}  // namespace
}  // namespace trovix
