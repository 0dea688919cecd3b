// Power loss while recording: a writer killed mid-segment leaves a file that plays up to
// about its last second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "MovieInspector.h"
#include "TemporaryDirectory.h"

// POSIX leaves the declaration of environ to the program; it goes to posix_spawn so that the
// helper runs with this test's environment.
extern char** environ;

namespace trovix {
namespace {

TEST(CrashSafetyTest, SegmentKilledAfterAFewSecondsStillPlays) {
    testing::TemporaryDirectory home;
    const auto file = home.path() / "100.000000-=-0.000000.mov";
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string helper = TROVIX_WRITE_UNTIL_KILLED;
    const std::string path = file.string();
    char* arguments[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(path.c_str()),
                         nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, helper.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go: while it stays open, a helper that exits early gives no
    // end of file and the read loop below would hang.
    close(output[1]);

    // Read the frames it reports until three seconds' worth were handed over.
    FILE* lines = fdopen(output[0], "r");
    double written = 0;
    // Stops at the first report of 3.0 or more, or at end of file; reports of 2.9 and then 3.0 end
    // it with 3.0.
    while (written < 3.0 && std::fscanf(lines, "%lf", &written) == 1) {
    }
    // SIGKILL cannot be caught, so the helper gets no chance to finish the file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::fclose(lines);
    ASSERT_GE(written, 3.0) << "the helper stopped early";

    const auto movie = testing::inspectMovie(file);
    ASSERT_TRUE(movie.playable) << "nothing playable after the kill";
    std::printf("written %.2f s, playable %.2f s\n", written, movie.duration);
    // With 3.0 s reported, a duration from 2.0 to 3.2 s passes; the upper margin leaves room for
    // frames written between the last report and the kill.
    EXPECT_GE(movie.duration, written - 1.0);
    EXPECT_LE(movie.duration, written + 0.2);
    EXPECT_EQ(movie.videos.size(), 1u);
}

}  // namespace
}  // namespace trovix
