/*
 * Runs the real logger and its file sink against temporary directories and judges them by the text
 * left on disk or captured from stdout and stderr. FixedEnvironment picks between store and debug
 * behaviour at run time, and makeLogger builds the matching logger, which the TROVIX_LOG macros
 * feed. Store loggers write in the background, so those tests must destroy the logger, flush it or
 * poll before they trust the file; debug loggers are checked while still alive. The sink tests
 * bypass the logger and drive ReopeningFileSink directly with a bare message pattern, so that file
 * contents can be compared exactly.
 */
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "Core/Logging/LogMacros.h"
#include "Core/Logging/LogRepeats.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/ReopeningFileSink.h"
#include "Platform/Fatal/Fatal.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::readTextFile;
using testing::TemporaryDirectory;

// Evaluated at compile time, so logCallSitePath has to stay usable in constant expressions; a
// change that needs run-time work stops the build here.
static_assert(logCallSitePath("src/Services/VideoWriter/VideoWriter.cpp") ==
              "Services/VideoWriter/VideoWriter");

TEST(LogCallSitePathTest, KeepsThePathBelowSrcWithoutExtension) {
    struct Case {
        const char* file;
        const char* expected;
    };
    // The cases fix the edges of the trimming. Everything up to and including src/ goes, or just a
    // leading ./ when the path has no src. Only the last extension is cut, so Shaders.v2.cpp keeps
    // its .v2, and a dot that begins the file name, as in .hidden, does not count as an extension.
    const std::vector<Case> cases = {
        {"src/Services/VideoWriter/VideoWriter.cpp", "Services/VideoWriter/VideoWriter"},
        {"/home/me/trovix/src/Modules/Main/Recorder/Interactor/RecorderInteractor.cpp",
         "Modules/Main/Recorder/Interactor/RecorderInteractor"},
        {"src/Core/Logging/LogMacros.h", "Core/Logging/LogMacros"},
        {"src/Render/Shaders.v2.cpp", "Render/Shaders.v2"},
        {"apps/trovix-record/main.cpp", "apps/trovix-record/main"},
        {"./apps/trovix-record/main.cpp", "apps/trovix-record/main"},
        {"./src/Engine/RecordingEngine.cpp", "Engine/RecordingEngine"},
        {"src/Utils/.hidden", "Utils/.hidden"},
        {"src/Utils/NoExtension", "Utils/NoExtension"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logCallSitePath(c.file), c.expected) << c.file;
    }
}

// Stands in for the application's environment with constant answers. Only the debug flag varies,
// and it is what makes the logger built from it behave as a debug or a store one.
class FixedEnvironment final : public IEnvironmentProvider {
public:
    explicit FixedEnvironment(bool debug) : debug_(debug) {}
    std::string appName() const override { return "Trovix"; }
    std::string appVersion() const override { return "1 (1)"; }
    bool isDebugMode() const override { return debug_; }
    // The parse result is dereferenced unchecked, here and in the getters below, so these literals
    // have to remain valid URLs.
    Url termsURL() const override { return *Url::parse("https://x/t"); }
    Url privacyURL() const override { return *Url::parse("https://x/p"); }
    Url moreAppsURL() const override { return *Url::parse("https://x/m"); }
    Url storeProductURL() const override { return *Url::parse("https://x/s"); }

private:
    bool debug_;
};

// The symbols are spelled as escaped bytes, so the comparisons with the log file do not depend on
// the encoding the compiler assumes for this source.
constexpr const char* kInfoSymbol = "\xE2\x84\xB9\xEF\xB8\x8F";
constexpr const char* kDebugSymbol = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F";
constexpr const char* kWarningSymbol = "\xE2\x9A\xA0\xEF\xB8\x8F";
constexpr const char* kErrorSymbol = "\xF0\x9F\x92\xA5";

TEST(LoggerTest, StoreBuildWritesInfoAndAboveToTheFileOnlyWithTheCallSite) {
    TemporaryDirectory directory;
    // The test never creates the logs folder: the logger has to make the missing parent itself, or
    // the file read below would hold no lines.
    const auto file = directory.path() / "logs" / kLogFileName;
    int infoLine = 0;
    ::testing::internal::CaptureStdout();
    {
        auto logger = makeLogger(FixedEnvironment(false), file);
        // makeLogger hands back a pointer to a more general type; the static cast is valid only
        // because the object behind it is a Logger.
        EXPECT_FALSE(std::static_pointer_cast<Logger>(logger)->isDebugLogsEnabled());
        TROVIX_LOG_DEBUG(logger, "debug detail");
        // Has to stay directly above the info call. The expected text contains the line of that
        // call, so anything inserted between the two makes the comparison fail.
        infoLine = __LINE__ + 1;
        TROVIX_LOG_INFO(logger, "segment started");
        TROVIX_LOG_WARNING(logger, "storage low");
        TROVIX_LOG_ERROR(logger, "writer failed");
    }  // the store build writes in the background; destruction waits for the queue
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::string text = readTextFile(file);

    EXPECT_EQ(text.find("debug detail"), std::string::npos);
    // This path has no src folder, so it is kept whole apart from its extension, and the match
    // relies on the compiler being given a path relative to the project's root. TestBody is the
    // name of the method the TEST macro generates.
    const std::string expectedInfo =
        std::string(kInfoSymbol) +
        " tests/unit/Core/Logging/LoggerTests:" + std::to_string(infoLine) +
        " TestBody - segment started";
    EXPECT_NE(text.find(expectedInfo), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kWarningSymbol) + " "), std::string::npos);
    EXPECT_NE(text.find(std::string(kErrorSymbol) + " "), std::string::npos);
    EXPECT_EQ(console.find("segment started"), std::string::npos) << "no console in a store build";
}

// A power cut gives no chance to flush at exit: an info line must reach the file while the
// logger is alive and nothing but info lines are written.
TEST(LoggerTest, StoreBuildFlushesInfoLinesWithinAboutASecond) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    auto logger = makeLogger(FixedEnvironment(false), file);
    TROVIX_LOG_INFO(logger, "segment started");
    // Five seconds is the limit for a slow machine, not the expected wait: the loop ends as soon
    // as the line appears. The logger stays in scope throughout, so the line cannot get there
    // through the flush at destruction.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readTextFile(file).find("segment started") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop also ends on a timeout, so the file is read once more to tell the two outcomes
    // apart.
    EXPECT_NE(readTextFile(file).find("segment started"), std::string::npos);
}

// A program ends right after its last lines (the recorder's "stopped" line, the reason it
// stopped): flush must return only once they are in the file, not once they are queued.
TEST(LoggerTest, StoreBuildFlushReturnsWithEveryLineInTheFile) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    auto logger = makeLogger(FixedEnvironment(false), file);
    auto& fileLogger = static_cast<Logger&>(*logger);
    // A flush that returned too early could still win the race once. Twenty rounds of 500 lines,
    // each against a freshly filled queue, make such luck unlikely.
    for (int round = 0; round < 20; ++round) {
        // Equals the message of the final pass, where i is 499 and i + 1 gives 500. The round
        // number keeps a line from an earlier round from satisfying the check.
        const std::string last = "line " + std::to_string(round) + " of 500";
        for (int i = 0; i < 500; ++i) {
            TROVIX_LOG_INFO(logger,
                            "line " + std::to_string(round) + " of " + std::to_string(i + 1));
        }
        fileLogger.flush();
        const std::string text = readTextFile(file);
        ASSERT_NE(text.find(last), std::string::npos) << "round " << round;
        EXPECT_EQ(text.find("flush barrier"), std::string::npos) << "the marker is never written";
    }
}

TEST(LoggerTest, DebugBuildKeepsDebugLinesInFileAndConsoleAtOnce) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    ::testing::internal::CaptureStdout();
    auto logger = makeLogger(FixedEnvironment(true), file);
    TROVIX_LOG_DEBUG(logger, "focus point set");
    // Taken while the logger is still alive, so a console line that waited for destruction would
    // be missed and fail the test.
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Debug builds write synchronously: the line is there before the logger goes away.
    EXPECT_NE(readTextFile(file).find(std::string(kDebugSymbol) + " "), std::string::npos);
    EXPECT_NE(console.find("focus point set"), std::string::npos);
    EXPECT_TRUE(std::static_pointer_cast<Logger>(logger)->isDebugLogsEnabled());
}

TEST(LoggerTest, AbsentLogLocationStillReachesTheConsoleInADebugBuild) {
    ::testing::internal::CaptureStdout();
    auto logger = makeLogger(FixedEnvironment(true), std::nullopt);
    TROVIX_LOG_ERROR(logger, "nowhere to go");
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("nowhere to go"), std::string::npos);
}

TEST(LoggerTest, UnwritableLocationNeverFailsTheCaller) {
    TemporaryDirectory directory;
    // A regular file takes the place of the parent directory, so the log can be neither created
    // nor opened there, even by a user whom permissions would not stop.
    const auto blocker = directory.path() / "not-a-directory";
    testing::writeFileOfSize(blocker, 1);
    ::testing::internal::CaptureStderr();
    {
        auto logger = makeLogger(FixedEnvironment(true), blocker / kLogFileName);
        TROVIX_LOG_INFO(logger, "one");
        TROVIX_LOG_INFO(logger, "two");
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("cannot write"), std::string::npos);
    // The first and last occurrence coincide only when there is exactly one. With none, both
    // searches return npos and would also be equal, which is why the check above is needed.
    EXPECT_EQ(errors.find("cannot write"), errors.rfind("cannot write")) << "reported once";
}

// A flood of one warning (wrong codes from a hotspot) leaves a few lines and its count, and
// never holds back the lines of the rest of the program.
TEST(LoggerTest, TenThousandIdenticalWarningsLeaveAFewLinesAndTheirCount) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    {
        auto logger = makeLogger(FixedEnvironment(false), file);
        // All 10000 warnings have to fall into one window for the exact count below to hold. The
        // info line comes at i = 0, 1000, up to 9000, which gives segments 0 to 9.
        for (int i = 0; i < 10000; ++i) {
            TROVIX_LOG_WARNING(logger, "Phone access: a wrong pairing code");
            if (i % 1000 == 0) {
                TROVIX_LOG_INFO(logger, "segment " + std::to_string(i / 1000) + " started");
            }
        }
        logger->flush();
    }
    const std::string text = readTextFile(file);
    std::size_t lines = 0;
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
    }
    // Stepping one past each match keeps the search from finding it again. The closing line with
    // the count contains the same words and is counted too, hence the + 1 in the limits.
    for (std::size_t at = 0; (at = text.find("a wrong pairing code", at)) != std::string::npos;
         ++at) {
        ++warnings;
    }
    EXPECT_LE(warnings, LogRepeats::kWrittenPerWindow + 1) << text;
    // The ten info lines come on top of the warnings and their count; nothing else may be in the
    // file.
    EXPECT_LE(lines, LogRepeats::kWrittenPerWindow + 1 + 10) << text;
    EXPECT_NE(text.find("a wrong pairing code (repeated " +
                        std::to_string(10000 - LogRepeats::kWrittenPerWindow) +
                        " more times in the last minute)"),
              std::string::npos)
        << text;
    for (int segment = 0; segment < 10; ++segment) {
        EXPECT_NE(text.find("segment " + std::to_string(segment) + " started"), std::string::npos)
            << "info lines are each written";
    }
}

// At the rotation size the file becomes "<name>.1" after a whole line: the newest lines are in
// the file, the ones before in the one previous file, none lost between them, and nothing more.
TEST(ReopeningFileSinkTest, RotatesBySizeKeepingTheNewestLinesAndOnePreviousFile) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    const auto previous = directory.path() / (std::string(kLogFileName) + ".1");
    // A line takes at most 22 bytes with its newline, so 500 of them make almost 11000 bytes and
    // force about ten rotations. The previous file is therefore replaced repeatedly, not just
    // created once.
    constexpr std::uint64_t kRotation = 1000;
    {
        ReopeningFileSink sink(file, std::chrono::seconds(1), ReopeningFileSink::kDefaultHeldBytes,
                               kRotation);
        // The bare pattern writes the message and a newline without time or level, which the size
        // sums and exact comparisons here depend on.
        sink.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
        for (int i = 0; i < 500; ++i) {
            sink.log(spdlog::details::log_msg("t", spdlog::level::info,
                                              "line " + std::to_string(i) + " of the drive"));
        }
        sink.flush();
    }
    const std::string newest = readTextFile(file);
    const std::string before = readTextFile(previous);
    EXPECT_FALSE(std::filesystem::exists(directory.path() / (std::string(kLogFileName) + ".2")));
    // A file may pass the limit by the line that crosses it; 32 bytes leave room for one line of
    // up to 22.
    EXPECT_LE(before.size(), kRotation + 32) << "rotated at its size, after a line";
    EXPECT_LE(newest.size(), kRotation + 32);
    // Has to stop the test: with an empty previous file, the parsing and the back() call below
    // would have no sound input.
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(newest.ends_with("line 499 of the drive\n")) << newest;
    // The two files hold one run of lines up to the newest, in order.
    std::istringstream lines(before + newest);
    std::string line;
    std::getline(lines, line);
    int number = std::stoi(line.substr(5));
    EXPECT_GT(number, 0) << "the oldest lines went with the rotation before";
    while (std::getline(lines, line)) {
        EXPECT_EQ(line, "line " + std::to_string(++number) + " of the drive");
    }
    EXPECT_EQ(number, 499);
    // Joining the two texts would mend a line split between them, so the loop above cannot notice
    // a split; this check does.
    EXPECT_EQ(before.back(), '\n') << "a file ends at a line's end";
}

TEST(ReopeningFileSinkTest, WritesToAFreshFileAfterTheOldOneWasRemoved) {
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    // With a zero duration the test needs no sleep: the first line after the removal must already
    // land in a new file.
    ReopeningFileSink sink(file, std::chrono::steady_clock::duration::zero());
    sink.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    sink.log(spdlog::details::log_msg("t", spdlog::level::info, "before"));
    sink.flush();
    // On Linux a removed file stays writable through an open handle, so a sink that kept its
    // handle would go on writing without an error to a file no one can open.
    std::filesystem::remove(file);
    sink.log(spdlog::details::log_msg("t", spdlog::level::info, "after"));
    sink.flush();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readTextFile(file), "after\n");
}

// /dev/full answers every write with "No space left on device", as a full disk does. The path
// is a link to it until the test removes the link: then the sink opens a real file there.
TEST(ReopeningFileSinkTest, LinesLoggedWhileTheDiskIsFullAreWrittenOnceThereIsRoom) {
    struct Case {
        const char* name;
        std::size_t bound;
        int lines;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"everything held", ReopeningFileSink::kDefaultHeldBytes, 3,
         "line 0\nline 1\nline 2\nafter\n"},
        {"past the bound the oldest go, and the file says so", 14, 4,
         "… 3 log lines were lost while they could not be written\nline 3\nafter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        const auto file = directory.path() / kLogFileName;
        std::filesystem::create_symlink("/dev/full", file);
        ReopeningFileSink sink(file, std::chrono::steady_clock::duration::zero(), c.bound);
        sink.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
        for (int i = 0; i < c.lines; ++i) {
            sink.log(
                spdlog::details::log_msg("t", spdlog::level::info, "line " + std::to_string(i)));
            // Flushing after every line makes each one meet the full device on its own, so the
            // sink has to carry its held lines through several failures in a row.
            sink.flush();
        }
        // Removes the link and leaves the device alone; the path is then free for a regular file.
        std::filesystem::remove(file);
        sink.log(spdlog::details::log_msg("t", spdlog::level::info, "after"));
        sink.flush();
        EXPECT_EQ(readTextFile(file), c.expected);
    }
}

TEST(LoggerDeathTest, FatalMessageReachesTheLogFileBeforeTheEnd) {
    // The fast style forks and runs the statement in place. The threadsafe style would start the
    // test again in a new process, with a temporary directory of its own that the parent never
    // reads.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must write into this test's folder
    TemporaryDirectory directory;
    const auto file = directory.path() / kLogFileName;
    // The block runs in the child process, and the pattern is matched against the child's stderr.
    // The logger is a store one, so the message must get from the background queue to the file
    // before the process dies.
    EXPECT_DEATH(
        {
            auto logger = makeLogger(FixedEnvironment(false), file);
            fatal("Unknown measure system");
        },
        "Unknown measure system");
    const std::string text = readTextFile(file);
    // The message follows the symbol directly, without the call site that the logging macros put
    // between them.
    EXPECT_NE(text.find(std::string(kErrorSymbol) + " Unknown measure system"), std::string::npos)
        << text;
    // The hook is state of the whole process; clearing it leaves none behind for tests that run
    // later.
    setFatalLogHook(nullptr);
}

}  // namespace
}  // namespace trovix
