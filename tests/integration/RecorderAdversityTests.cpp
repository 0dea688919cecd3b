// trovix-record against what a car and its owner throw at it: a disk filled by another
// program, a full disk at start, a drive pulled out, signals from a closed terminal or pipe, a
// button pressed while it loads, hostile inputs. Each case says what is kept, how the program
// ends and what it logs; every finished segment plays. The storage cases mount their own small
// file systems (tmpfs and ext4 images) and need root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "RecorderHarness.h"
#include "SmallDisk.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::SmallDisk;
using testing::TemporaryDirectory;

// Each hardship is met by a real recorder process, judged from outside by its printed output, log,
// exit status and the files it leaves. Most are rows of one table: a shared loop makes a fresh
// home, stores settings, lets the row prepare, starts the recorder, runs the row's steps, then
// stops it and makes the common checks. Three further tests fork by hand, because they must set
// the child's descriptors or limits before exec. The arguments here serve the table and the
// closed-pipe test; two-second segments let several pass within one wait.
const std::vector<std::string> kRecording = {
    "--camera",   "test",     "--audio",           "test", "--gps", "none",
    "--renderer", "software", "--segment-seconds", "2"};

using testing::logOf;
using testing::occurrences;

// Polls every 50 ms and stops at the first true result, so a condition with a side effect, such as
// reaping a child, is not run again after it succeeds. The condition is tested before the clock,
// so one that already holds passes whatever the limit.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Every segment file in a folder: named as a finished segment (no provisional name left
// behind) and playable.
void expectFinishedAndPlayable(const std::filesystem::path& folder) {
    std::error_code error;
    // With the error code, a folder that does not exist gives an empty walk instead of an
    // exception: a case that saved nothing has nothing to check here.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".mov") {
            continue;
        }
        const auto name = entry.path().filename().string();
        // An open segment carries a zero duration in its name until it is finished and renamed, so
        // this ending marks one that was never closed.
        EXPECT_EQ(name.find("-=-0.000000.mov"), std::string::npos) << name << " left provisional";
        EXPECT_TRUE(testing::inspectMovie(entry.path()).playable) << name;
    }
}

// Whether the process has SIGUSR1 blocked (its mask, from /proc).
bool blocksSigusr1(pid_t pid) {
    // If the process has already gone, the file does not open, the loop finds no line and the
    // answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigBlk:")) {
            // The seven characters of "SigBlk:" are skipped; stoull passes over the tab and reads
            // the rest as hexadecimal.
            const auto mask = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n - 1. Where SIGUSR1 is 10, a mask of 0x200 shifted right by 9
            // leaves 1: blocked.
            return (mask >> (SIGUSR1 - 1)) & 1;
        }
    }
    return false;
}

bool isRoot() {
    return ::geteuid() == 0;
}

// What one case needs while it runs: its home, the file system mounted for it.
struct CaseRun {
    // Declared before the disk so that it is destroyed after it: the disk's mount point lies
    // inside this directory.
    TemporaryDirectory home;
    std::unique_ptr<SmallDisk> disk;
    std::filesystem::path documents() const { return home.path() / "Documents"; }
    std::filesystem::path loop() const { return documents() / ".dc_tmp"; }
};

struct Case {
    // More than a label: the loop recognises the protect case by how this text begins, so
    // rewording that row would stop its signal from being sent.
    const char* name;
    bool needsRoot;
    std::function<void(CaseRun&)> prepare;
    std::vector<std::string> extraArguments;
    // What happens to the running recorder; it ends it, or returns for a SIGINT.
    std::function<void(CaseRun&, RecorderProcess&)> meanwhile;
    int expectedExit;
    // Null skips the log check, as for the pulled drive, whose log is out of reach once the disk
    // is unmounted.
    const char* logLine;
};

void fillTheDiskWhileRecording(CaseRun& run, RecorderProcess& recorder) {
    ASSERT_TRUE(recorder.waitForOutput("segment 4 ", 30)) << recorder.output();
    // Taken before the disk fills. The settings keep five segments and only the fourth has been
    // announced, so ordinary rotation does not explain a file missing later.
    const auto before = testing::temporarySegments(run.home.path());
    run.disk->fillLeaving(0);
    ASSERT_TRUE(recorder.waitForOutput("status: Storage is full: recording resumes", 20))
        << recorder.output();
    // Longer than one two-second segment, so a wrong deletion or an early exit has time to show.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(recorder.waitForExit(0.1), -1) << "still running, waiting for room";
    for (const auto& segment : before) {
        // A segment still open has duration 0 and changes its name when it is finished, so its old
        // path may rightly vanish; only finished ones are held to theirs.
        if (segment.duration > 0) {
            EXPECT_TRUE(std::filesystem::exists(segment.file)) << segment.file << " deleted";
        }
    }
    run.disk->removeFiller();
    ASSERT_TRUE(
        waitFor([&] { return occurrences(recorder.output(), "status: Recording\n") >= 2; }, 20))
        << "recording resumes once there is room\n"
        << recorder.output();
    ASSERT_TRUE(recorder.waitForOutput("status: Recording\n", 1));
}

TEST(RecorderAdversityTest, WhatIsKeptHowItEndsAndWhatItSays) {
    const std::vector<Case> cases = {
        {"a disk filled by another program (tmpfs): the loop stays, recording resumes",
         true,
         [](CaseRun& run) { run.disk = std::make_unique<SmallDisk>(run.documents(), "48m"); },
         {},
         fillTheDiskWhileRecording,
         0,
         "Storage is full: recording waits for room"},
        {"a disk filled by another program (ext4)",
         true,
         [](CaseRun& run) {
             run.disk = std::make_unique<SmallDisk>(run.documents(), "48M", SmallDisk::Kind::ext4);
         },
         {},
         fillTheDiskWhileRecording,
         0,
         "Storage is full: recording waits for room"},
        {"full at start (ext4), then space is freed: recording starts by itself",
         true,
         [](CaseRun& run) {
             run.disk = std::make_unique<SmallDisk>(run.documents(), "32M", SmallDisk::Kind::ext4);
             run.disk->fillLeaving(1 << 20);
         },
         {},
         [](CaseRun& run, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("alert: Storage is full", 20)) << recorder.output();
             EXPECT_EQ(recorder.output().find("status: Recording\n"), std::string::npos);
             run.disk->removeFiller();
             ASSERT_TRUE(recorder.waitForOutput("status: Recording\n", 20)) << recorder.output();
             ASSERT_TRUE(recorder.waitForOutput("segment 2 ", 20)) << recorder.output();
         },
         0,
         "There is room again: recording resumes"},
        {"the drive is pulled out (ext4): nothing is written under its mount point",
         true,
         [](CaseRun& run) {
             run.disk = std::make_unique<SmallDisk>(run.documents(), "48M", SmallDisk::Kind::ext4);
         },
         {},
         [](CaseRun& run, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("segment 3 ", 30)) << recorder.output();
             run.disk->unmount();
             ASSERT_TRUE(recorder.waitForOutput(
                 "status: Storage removed: recording resumes when it is back", 20))
                 << recorder.output();
             std::this_thread::sleep_for(std::chrono::seconds(3));
             EXPECT_FALSE(std::filesystem::exists(run.loop())) << "made again under the mount";
             EXPECT_FALSE(std::filesystem::exists(run.documents() / "Trovix.log"));
         },
         0,
         nullptr},
        {"SIGHUP (a closed terminal) finishes the open segment",
         false,
         [](CaseRun&) {},
         {},
         [](CaseRun&, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("segment 2 ", 30)) << recorder.output();
             EXPECT_EQ(recorder.signalAndWait(SIGHUP), 0) << recorder.output();
             EXPECT_NE(recorder.output().find("hang-up"), std::string::npos);
         },
         0,
         "SIGHUP: the open segment is finished"},
        {"protect pressed while the program still loads keeps the first segment",
         false,
         [](CaseRun&) {},
         {},
         [](CaseRun& run, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("segment 3 ", 30)) << recorder.output();
             ASSERT_TRUE(recorder.signalAndWait(SIGINT) == 0) << recorder.output();
             const auto saved = run.documents() / ".dc";
             EXPECT_FALSE(std::filesystem::is_empty(saved)) << recorder.output();
         },
         0,
         "Saved the protected segment"},
        {"a documents folder locked against writing (chattr +i): said as such, never as a "
         "full disk",
         true,
         [](CaseRun& run) {
             std::filesystem::create_directories(run.documents());
             const std::string command = "chattr +i '" + run.documents().string() + "' 2>/dev/null";
             if (std::system(command.c_str()) != 0) {
                 std::printf("the file system refuses chattr +i: case not tried\n");
             }
         },
         {},
         [](CaseRun& run, RecorderProcess& recorder) {
             const bool said = recorder.waitForOutput(
                 "status: The video folder cannot be written: recording resumes", 20);
             const std::string unlock = "chattr -i '" + run.documents().string() + "' 2>/dev/null";
             const bool locked = std::system(unlock.c_str()) == 0;
             if (locked) {
                 EXPECT_TRUE(said) << recorder.output();
                 EXPECT_EQ(recorder.output().find("Storage is full"), std::string::npos)
                     << recorder.output();
             }
         },
         0,
         nullptr},
        {"a GPS replay that is a FIFO nobody writes to: no GPS, no hang",
         false,
         [](CaseRun& run) { ::mkfifo((run.home.path() / "gps.fifo").c_str(), 0600); },
         {"--gps", "replay:FIFO"},
         [](CaseRun&, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("status: Recording\n", 20)) << recorder.output();
             EXPECT_EQ(recorder.signalAndWait(SIGTERM), 0) << recorder.output();
         },
         0,
         "No GPS: the replay"},
        {"a settings file that is a folder",
         false,
         [](CaseRun& run) {
             const auto file = run.home.path() / "Preferences" / PlistDefaultsDomain::kFileName;
             std::filesystem::remove(file);
             std::filesystem::create_directories(file / "inside");
         },
         {},
         [](CaseRun& run, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("segment 2 ", 30)) << recorder.output();
             auto aside = run.home.path() / "Preferences" / PlistDefaultsDomain::kFileName;
             aside += ".damaged";
             EXPECT_TRUE(std::filesystem::exists(aside));
         },
         0,
         nullptr},
        {"a settings file that links to /dev/zero",
         false,
         [](CaseRun& run) {
             const auto file = run.home.path() / "Preferences" / PlistDefaultsDomain::kFileName;
             std::filesystem::remove(file);
             std::filesystem::create_symlink("/dev/zero", file);
         },
         {},
         [](CaseRun&, RecorderProcess& recorder) {
             ASSERT_TRUE(recorder.waitForOutput("segment 2 ", 30)) << recorder.output();
         },
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !isRoot()) {
            std::printf("skipped without root (mounts a file system): %s\n", c.name);
            continue;
        }
        CaseRun run;
        testing::storeSettings(run.home.path(), 5, VideoResolution::_480p);
        c.prepare(run);  // after the settings: some cases damage them
        if (run.disk && !run.disk->isMounted()) {
            std::printf("skipped, the file system could not be mounted: %s\n", c.name);
            continue;
        }
        auto arguments = kRecording;
        for (auto argument : c.extraArguments) {
            if (argument == "replay:FIFO") {
                argument = "replay:" + (run.home.path() / "gps.fifo").string();
            }
            arguments.push_back(argument);
        }
        // Flags and the settings above are written before the recorder starts; a press of
        // protect in its first milliseconds must keep its first segment.
        RecorderProcess recorder(TROVIX_RECORD, run.home.path(), arguments);
        if (std::string(c.name).starts_with("protect pressed")) {
            // As soon as the program can take it: once its signals are blocked, before main.
            ASSERT_TRUE(waitFor([&] { return blocksSigusr1(recorder.pid()); }, 5));
            recorder.signal(SIGUSR1);
        }
        c.meanwhile(run, recorder);
        const int exit = recorder.signalAndWait(SIGINT);
        EXPECT_TRUE(exit == c.expectedExit || exit == -1) << recorder.output();
        if (c.logLine) {
            EXPECT_NE(logOf(run.home.path()).find(c.logLine), std::string::npos)
                << logOf(run.home.path());
        }
        if (!run.disk || run.disk->isMounted()) {
            expectFinishedAndPlayable(run.loop());
            expectFinishedAndPlayable(run.documents() / ".dc");
        }
    }
}

// Output into a pipe whose reader has gone (`trovix-record | head -c1`): status lines fail
// quietly and recording goes on; the stop finishes the open segment.
TEST(RecorderAdversityTest, AClosedOutputPipeNeverEndsTheRecording) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 5, VideoResolution::_480p);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        std::vector<std::string> all{TROVIX_RECORD, "--home", home.path().string()};
        all.insert(all.end(), kRecording.begin(), kRecording.end());
        testing::execProgram(std::move(all));
    }
    ::close(ends[1]);
    char first = 0;
    // Blocks until the recorder has printed something. The parent's own write end is closed, so a
    // child that dies silently gives 0 here instead of a hang.
    ASSERT_EQ(::read(ends[0], &first, 1), 1);
    ::close(ends[0]);  // the reader goes, as `head -c1` does
    // Progress is read from the segment files, as the output has no reader. Writing to such a pipe
    // raises SIGPIPE, which kills by default, so further segments show that it was survived.
    ASSERT_TRUE(waitFor([&] { return testing::temporarySegments(home.path()).size() >= 3; }, 30));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still recording";
    ::kill(pid, SIGINT);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectFinishedAndPlayable(home.path() / "Documents" / ".dc_tmp");
}

// Writers that fail mid-segment (here every file stops growing at 400 kB, as an encoder or a
// card can fail): each segment is ended and the next one started at once, with a status; when
// they fail again and again recording ends and the program says so in its exit status. What
// the failed files hold is kept with the length it plays; one cut off before its first index
// plays nothing, and is deleted with a log line.
TEST(RecorderAdversityTest, WritersThatKeepFailingEndTheRecordingWithAFailure) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10, VideoResolution::_480p);
    const auto output = home.path() / "output.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{400 * 1000, 400 * 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!std::freopen(output.c_str(), "w", stdout)) {
            _exit(127);
        }
        std::vector<std::string> all{TROVIX_RECORD, "--home",   home.path().string(),
                                     "--camera",    "test",     "--audio",
                                     "test",        "--gps",    "none",
                                     "--renderer",  "software", "--segment-seconds",
                                     "30"};
        testing::execProgram(std::move(all));
    }
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 90);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string printed = testing::readTextFile(output);
    ASSERT_TRUE(ended) << printed;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << printed;
    EXPECT_NE(WEXITSTATUS(status), 0) << printed;
    EXPECT_NE(printed.find("status: The video encoder failed: the segment was kept"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("status: Video cannot be written: recording stopped"), std::string::npos)
        << printed;
    const auto segments = testing::temporarySegments(home.path());
    const std::string log = logOf(home.path());
    const std::size_t deleted = occurrences(log, "holds no playable picture: not kept in the loop");
    // Which of them reached their first index before the limit depends on the machine's pace.
    EXPECT_GE(segments.size() + deleted, 4u) << "every failed segment kept or said\n" << log;
    for (const auto& segment : segments) {
        EXPECT_GT(segment.duration, 0) << segment.file << " was registered with its length";
        EXPECT_LT(segment.duration, 20) << segment.file << " ended at the failure, not at 30 s";
        const auto movie = testing::inspectMovie(segment.file);
        EXPECT_TRUE(movie.playable) << segment.file;
        EXPECT_NEAR(movie.duration, segment.duration, 0.1)
            << segment.file << " is named with what it plays";
    }
}

// A home that is a file is a setting the recorder will not use: it says so and ends at once.
TEST(RecorderAdversityTest, AHomeThatIsAFileIsRefused) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "home";
    std::ofstream(file) << "not a folder";
    const auto errors = folder.path() / "errors.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(errors.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) {
            _exit(127);
        }
        execl(TROVIX_RECORD, TROVIX_RECORD, "--home", file.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(testing::readTextFile(errors).find("is not a folder"), std::string::npos);
    EXPECT_EQ(testing::readTextFile(file), "not a folder");
}

}  // namespace
}  // namespace trovix
