/*
 * Checks that LogsCleaner deletes the log file only when it is over its size limit, stays silent
 * when there is nothing to do, and reports a failure on standard output without throwing. Each
 * case works on its own temporary directory.
 */
#include <gtest/gtest.h>

#include "Core/Logging/LogsCleaner.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

TEST(LogsCleanerTest, RemovesOnlyAFileLargerThanTheLimit) {
    struct Case {
        const char* description;
        std::optional<std::uintmax_t> size;  // absent: no file
        bool remains;
    };
    // The limit is 15 * 1024 * 1024 = 15728640 bytes and is itself still allowed; one byte more
    // removes the file.
    const std::vector<Case> cases = {
        {"small file", 1024, true},
        {"exactly the limit", 15728640, true},
        {"one byte more", 15728641, false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TemporaryDirectory directory;
        const auto file = directory.path() / "Trovix.log";
        if (c.size) {
            testing::writeFileOfSize(file, *c.size);
        }
        ::testing::internal::CaptureStdout();
        LogsCleaner(file).configure(nullptr);
        // A missing file is an ordinary case and must not be reported.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(std::filesystem::exists(file), c.remains);
    }
}

TEST(LogsCleanerTest, AbsentLocationDoesNothing) {
    ::testing::internal::CaptureStdout();
    LogsCleaner(std::nullopt).configure(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(LogsCleanerTest, UnreadableSizeIsReportedOnStandardOutputAndKeepsTheItem) {
    TemporaryDirectory directory;
    const auto notAFile = directory.path() / "Trovix.log";
    // A directory under the log's name exists but has no file size to read, which forces the error
    // path.
    std::filesystem::create_directory(notAFile);
    ::testing::internal::CaptureStdout();
    LogsCleaner(notAFile).configure(nullptr);
    const std::string output = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(output.rfind("LogsCleaner failed with ", 0), 0u) << output;
    EXPECT_TRUE(std::filesystem::exists(notAFile));
}

}  // namespace
}  // namespace trovix
