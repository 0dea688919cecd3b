// trovix-record on the configurations a car really has and the faults they bring: a real
// sound server's microphone (and the server going away), a camera whose stream ends, stops at
// every moment around a segment boundary, and homes that would make a careless loop lose
// footage.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "RecorderHarness.h"
#include "RtspCameraServer.h"
#include "Services/RecordsManager/Record.h"
#include "SmallDisk.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "Utils/Settings/RecordingSettingRanges.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {
namespace {

using testing::SmallDisk;

using namespace std::chrono_literals;
using testing::RecorderProcess;
using testing::Segment;
using testing::TemporaryDirectory;
using testing::temporarySegments;

// A PulseAudio server of the test's own: a null sink named "car" whose monitor is the default
// source (a real microphone as far as any client can tell), fed a tone by a player.
class PulseServer {
public:
    // The folder must exist before start() runs, because the server's log, its home and its socket
    // are all placed in it. The constructor returns once the server has answered or the wait has
    // run out, so callers ask isUp() before relying on it.
    explicit PulseServer(const std::filesystem::path& folder)
        : folder_(folder), socket_(folder / "native") {
        std::filesystem::create_directories(folder_);
        start();
    }
    // The player goes first, so that its sink is closed while there is still a server to close it
    // against. A test that has already stopped both can still end here, since stopTone() does
    // nothing on a null pipeline and kill() nothing on a pid of -1.
    ~PulseServer() {
        stopTone();
        kill();
    }
    // The server back after it went (its socket at the same address).
    void start() {
        // A server ended by SIGKILL leaves its socket file behind. If the old file stayed, the
        // wait further down would end at once and take it for the new server's.
        std::filesystem::remove(socket_);
        pid_ = fork();
        if (pid_ == 0) {
            // Home, runtime and configuration folders all point into the test's folder, so that
            // the server does not pick up or disturb the PulseAudio setup of the user running the
            // tests.
            setenv("HOME", folder_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
            const std::string protocol =
                "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string();
            // From here on the server's messages go to pulse.log. The child leaves with _exit, not
            // exit, so that the exit handlers and buffers copied from the test process are not run
            // a second time.
            if (!std::freopen((folder_ / "pulse.log").c_str(), "w", stderr)) {
                _exit(127);
            }
            // With -n the default script is not loaded, which leaves the two modules named here.
            // --daemonize=no keeps the server in this very process, so that pid_ is the one to
            // kill, and an idle time of -1 keeps it alive while no client is connected.
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disallow-exit", "--system=false",
                   ("--load=" + protocol).c_str(), "--load=module-null-sink sink_name=car",
                   static_cast<char*>(nullptr));
            // Reached only when execlp failed, for instance because pulseaudio is not installed.
            // No socket appears then, and isUp() answers false.
            _exit(127);
        }
        // Waits at most 200 x 25 ms = 5 s for the socket file to appear. Running out of time is
        // not reported here; isUp() shows it.
        for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) {
            std::this_thread::sleep_for(25ms);
        }
        // The choice is made in the running server, so it has to be made again after a restart. A
        // recorder that asks for the default source then gets the sink's monitor.
        run("pactl -s unix:" + socket_.string() + " set-default-source car.monitor");
    }
    // Both halves are needed: the socket file outlives a killed server, while pid_ stays positive
    // when the child ended by itself, as after a failed execlp. Only kill() sets it back to -1.
    bool isUp() const { return std::filesystem::exists(socket_) && pid_ > 0; }
    std::string address() const { return "unix:" + socket_.string(); }

    // A 440 Hz tone played into the sink, so the microphone hears something.
    void playTone() {
        // A new pipeline is built on each call and replaces the pointer, so a tone that is already
        // playing must be ended with stopTone() first. The pipeline also belongs to one server's
        // life: after a restart the tests call this again.
        ensureTone();
        if (tone_) {
            gst_element_set_state(tone_, GST_STATE_PLAYING);
        }
    }
    void stopTone() {
        if (tone_) {
            // GStreamer wants an element in the NULL state before its last reference is dropped.
            // Clearing the pointer afterwards makes a second call, such as the destructor's, do
            // nothing.
            gst_element_set_state(tone_, GST_STATE_NULL);
            gst_object_unref(tone_);
            tone_ = nullptr;
        }
    }
    // SIGKILL gives the server no chance to say goodbye to its clients or remove its socket, much
    // like a crash. The child is then reaped so that no zombie stays, and pid_ is reset: a later
    // kill() must not hit a process that was given the same number.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    // A failed command is printed and does not fail the test by itself; the test's own
    // expectations decide.
    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0) {
            std::printf("'%s' failed\n", command.c_str());
        }
    }
    void ensureTone() {
        // Calling gst_init again after the first time does no harm, so it needs no guard for the
        // second tone.
        gst_init(nullptr, nullptr);
        // is-live makes the source deliver at the pace of the clock, as a microphone would. The
        // server address is given explicitly, so the tone goes to the test's server and not to the
        // one of the desktop session.
        const std::string description =
            "audiotestsrc is-live=true freq=440 volume=0.5 ! pulsesink device=car server=" +
            address();
        tone_ = gst_parse_launch(description.c_str(), nullptr);
    }

    std::filesystem::path folder_;
    std::filesystem::path socket_;
    // -1 stands for no server process. It is also what a failed fork() returns, so isUp() and
    // kill() treat both alike.
    pid_t pid_ = -1;
    GstElement* tone_ = nullptr;
};

// Runs the recorder without GPS and with the software renderer, so the result does not depend on
// such hardware. The test's own arguments follow the fixed ones, and environment holds the extra
// variables, for example the address of the sound server.
RecorderProcess recorder(const std::filesystem::path& home, std::vector<std::string> arguments,
                         std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> all{"--gps", "none", "--renderer", "software"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RecorderProcess(TROVIX_RECORD, home, all, std::move(environment));
}

using testing::logOf;

// The segments that ran their whole length (all but the one a stop cut short).
std::vector<Segment> fullSegments(const std::vector<Segment>& segments, double length) {
    std::vector<Segment> full;
    for (const auto& segment : segments) {
        // The 0.3 s allow for a boundary that does not fall exactly on the length. With a length
        // of 4, a segment of 3.8 s counts as full and one of 2.5 s does not. A segment still open,
        // whose duration is 0, is left out too.
        if (segment.duration >= length - 0.3) {
            full.push_back(segment);
        }
    }
    return full;
}

// Compares three lengths that come from different places: the segment's own, the movie file's and
// that of the sound after decoding. Decoded sound gets the wider margin, 0.3 s against 0.1 s. An
// ASSERT here leaves only this helper, and the calling test carries on with its next segment.
void expectPictureAndSoundOfTheNamedLength(const Segment& segment) {
    const auto movie = testing::inspectMovie(segment.file);
    ASSERT_TRUE(movie.playable) << segment.file;
    EXPECT_NEAR(movie.duration, segment.duration, 0.1) << segment.file;
    ASSERT_EQ(movie.audios.size(), 1u) << segment.file;
    const auto sound = testing::decodeSound(segment.file);
    EXPECT_NEAR(sound.seconds, segment.duration, 0.3) << segment.file;
}

class RecorderMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a sound server there is nothing to test, so the case is skipped, not failed. The
        // skip returns from SetUp before the tone and the settings.
        if (!server_.isUp()) {
            GTEST_SKIP() << "pulseaudio did not start (scripts/install-deps installs it)";
        }
        server_.playTone();
        // A loop of 10 is more than these tests record in their 12 to 25 seconds at 4 s a segment,
        // so no segment is trimmed before it is looked at.
        testing::storeSettings(home_.path(), 10, VideoResolution::_480p);
    }

    TemporaryDirectory home_;
    TemporaryDirectory runtime_;
    // Declared after runtime_ because its path comes from there. Members are destroyed in reverse
    // order, so the server is gone before the folder with its socket and log is removed.
    PulseServer server_{runtime_.path() / "pulse"};
};

TEST_F(RecorderMicrophoneTest, SegmentsKeepTheirFullPictureAndTheMicrophonesSound) {
    auto process =
        recorder(home_.path(), {"--camera", "test", "--audio", "pulse", "--segment-seconds", "4"},
                 {{"PULSE_SERVER", server_.address()}});
    // The sleeps that follow are counted from the moment recording is reported, not from the
    // launch, whose duration varies from machine to machine.
    ASSERT_TRUE(process.waitForOutput("status: Recording", 10));
    // 12.5 s hold three whole segments of 4 s (0 to 4, 4 to 8, 8 to 12) and a rest of about half a
    // second, which fullSegments() drops.
    std::this_thread::sleep_for(12500ms);
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    std::printf("%s", process.output().c_str());

    const auto full = fullSegments(temporarySegments(home_.path()), 4);
    ASSERT_GE(full.size(), 3u) << process.output();
    for (const auto& segment : full) {
        SCOPED_TRACE(segment.file.filename().string());
        expectPictureAndSoundOfTheNamedLength(segment);
        const auto sound = testing::decodeSound(segment.file);
        ASSERT_GE(sound.rmsPerSecond.size(), 3u);
        // Index 1 is the second second of the segment, away from its edges. The limit of 1000 lies
        // far above the 50 that the next test accepts as silence.
        EXPECT_GT(sound.rmsPerSecond[1], 1000) << "the tone the microphone heard";
    }
    // Nothing is lost silently: every frame of the test camera's counter missing from the files
    // was counted as dropped by the compositor (none on an idle machine; the figure is printed,
    // speed is the benchmarks' business).
    std::size_t missing = 0;
    // Kept across files on purpose: a frame lost between the end of one segment and the start of
    // the next is then found as well as one lost inside a segment.
    std::optional<std::uint32_t> previous;
    for (const auto& segment : temporarySegments(home_.path())) {
        for (const std::uint32_t counter : testing::frameCounters(segment.file)) {
            // A counter of 41 followed by 45 means that frames 42 to 44 are missing, and 45 - 41 -
            // 1 = 3 is added. The first counter seen has nothing to be compared with, so frames
            // before it are not counted.
            if (previous && counter > *previous + 1) {
                std::printf("%s: frames %u to %u missing\n", segment.file.filename().c_str(),
                            *previous + 1, counter - 1);
                missing += counter - *previous - 1;
            }
            previous = counter;
        }
    }
    const auto dropped = testing::droppedFrames(process.output());
    ASSERT_TRUE(dropped) << process.output();
    std::printf("frames missing from the files: %zu, counted as dropped: %zu\n", missing, *dropped);
    // Not an equality, because the loop above sees gaps between recorded frames only: a frame
    // dropped before the first recorded one or after the last adds to the recorder's count alone.
    EXPECT_LE(missing, *dropped);
    if (HasFailure()) {
        std::printf("recorder's log:\n%s", logOf(home_.path()).c_str());
    }
}

TEST_F(RecorderMicrophoneTest, SoundServerGoingAwayLeavesThePictureWhole) {
    auto process =
        recorder(home_.path(), {"--camera", "test", "--audio", "pulse", "--segment-seconds", "4"},
                 {{"PULSE_SERVER", server_.address()}});
    ASSERT_TRUE(process.waitForOutput("status: Recording", 10));
    std::this_thread::sleep_for(6000ms);  // in the middle of the second segment
    // The player is closed while its server still runs; only then is the server killed under the
    // recorder, which is the fault being tested.
    server_.stopTone();
    server_.kill();
    // 6 s and 6.5 s make 12.5 s in all, again three whole segments. The server dies in the second
    // (4 to 8 s), so the third (8 to 12 s) is recorded entirely without it.
    std::this_thread::sleep_for(6500ms);
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();

    const auto full = fullSegments(temporarySegments(home_.path()), 4);
    ASSERT_GE(full.size(), 3u) << process.output();
    for (const auto& segment : full) {
        SCOPED_TRACE(segment.file.filename().string());
        // Applied to the segments after the loss too: the sound track must still exist and be as
        // long as the picture, so silence has to be written where the microphone gives nothing.
        expectPictureAndSoundOfTheNamedLength(segment);
    }
    // The last full segment started about two seconds after the server was killed, and its last
    // second is later still, so none of the tone can be left in it.
    const auto last = testing::decodeSound(full.back().file);
    ASSERT_FALSE(last.rmsPerSecond.empty());
    EXPECT_LT(last.rmsPerSecond.back(), 50) << "silence once the server was gone";
    EXPECT_NE(logOf(home_.path()).find("The microphone stopped"), std::string::npos);
    // The loss has to show in two places: the log file, checked just above, and the status printed
    // while recording goes on.
    EXPECT_NE(process.output().find("status: The microphone is silent"), std::string::npos)
        << process.output();
}

// A sound server that goes and comes back (restarted, as after a crash or a new login): the
// microphone is opened again and the tone is recorded again, in the same recording.
TEST_F(RecorderMicrophoneTest, TheMicrophoneIsOpenedAgainWhenTheServerIsBack) {
    auto process =
        recorder(home_.path(), {"--camera", "test", "--audio", "pulse", "--segment-seconds", "4"},
                 {{"PULSE_SERVER", server_.address()}});
    ASSERT_TRUE(process.waitForOutput("status: Recording", 10));
    std::this_thread::sleep_for(3000ms);
    // Three seconds in, the first 4 s segment is still open, so the loss and the return both
    // happen within one recording whose segments keep following each other.
    server_.stopTone();
    server_.kill();
    std::this_thread::sleep_for(3000ms);
    // The new server listens on the same socket path, so the address the recorder was given in
    // PULSE_SERVER at its launch stays valid.
    server_.start();
    ASSERT_TRUE(server_.isUp());
    server_.playTone();
    // Retries come every 3 s; then at least a whole segment with the microphone back.
    std::this_thread::sleep_for(16000ms);
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    EXPECT_NE(logOf(home_.path()).find("The microphone works again"), std::string::npos)
        << logOf(home_.path());

    const auto full = fullSegments(temporarySegments(home_.path()), 4);
    ASSERT_GE(full.size(), 3u) << process.output();
    const auto last = testing::decodeSound(full.back().file);
    ASSERT_GE(last.rmsPerSecond.size(), 3u);
    EXPECT_GT(last.rmsPerSecond[1], 1000) << "the tone heard again";
    EXPECT_NE(logOf(home_.path()).find("The microphone stopped"), std::string::npos);
}

// The file camera replays a movie and ends, as an unplugged camera does: the open segment is
// finished and kept at once, the driver is told, and recording resumes when a camera is back.
TEST(RecorderCameraTest, CameraThatEndsIsKeptReportedAndResumedWhenBack) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10, VideoResolution::_480p);
    const auto movie = home.path() / "drive.mov";
    ASSERT_TRUE(testing::makeTestMovie(movie, 30));  // 3 s at 10 fps
    auto process = recorder(home.path(), {"--camera", "file:" + movie.string(), "--audio", "none",
                                          "--segment-seconds", "60"});
    ASSERT_TRUE(process.waitForOutput("status: Camera lost", 15)) << process.output();
    // Renaming takes the path away in one step and keeps the content for later. If the file
    // stayed, a retry would open it again and start a second segment, and the count of exactly one
    // below would not hold.
    const auto moved = home.path() / "drive-unplugged.mov";
    std::filesystem::rename(movie, moved);  // gone while the recorder retries
    std::this_thread::sleep_for(1000ms);
    auto segments = temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 1u) << process.output();
    // The movie lasts 3 s, so the kept segment must be within a second of that. With a segment
    // length of 60 s, only the end of the stream can have closed it.
    EXPECT_GT(segments[0].duration, 2.0);
    EXPECT_LT(segments[0].duration, 4.0) << "finished within a second of the stream's end";
    EXPECT_TRUE(testing::inspectMovie(segments[0].file).playable);

    std::filesystem::rename(moved, movie);  // plugged back in
    ASSERT_TRUE(process.waitForOutput("segment 2", 15)) << process.output();
    // About half of the 3 s movie, so the stop should meet a segment that already has frames in it
    // while the camera is still delivering.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    segments = temporarySegments(home.path());
    // At least two and not exactly two, because the replayed movie can end again and be resumed
    // once more before the stop.
    ASSERT_GE(segments.size(), 2u) << process.output();
    EXPECT_TRUE(testing::inspectMovie(segments.back().file).playable);
    EXPECT_NE(logOf(home.path()).find("The camera was lost"), std::string::npos);
}

// An IP camera that loses power: what it gave is kept, the driver is told, and recording
// resumes on its own when the camera answers again at its address.
TEST(RecorderCameraTest, IpCameraLostWhileItsServerIsDownAndRecordedAgainWhenBack) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10, VideoResolution::_480p, 15);
    testing::RtspCameraServer camera;
    ASSERT_TRUE(camera.start());
    auto process = recorder(
        home.path(), {"--camera", camera.url(), "--audio", "none", "--segment-seconds", "2"});
    // The space after the number keeps "segment 40" from matching. When segment 4 is announced,
    // three segments have gone before it, which is where the minimum of 3 further down comes from.
    ASSERT_TRUE(process.waitForOutput("segment 4 ", 30)) << process.output();
    camera.stop();
    ASSERT_TRUE(process.waitForOutput("status: Camera lost", 20)) << process.output();
    // The segment open at the outage is finished in the background: once it is, it has its
    // length in its name.
    const auto finishing = [&] {
        const auto segments = temporarySegments(home.path());
        return std::any_of(segments.begin(), segments.end(),
                           [](const Segment& segment) { return segment.duration <= 0; });
    };
    // Waits at most 50 x 100 ms = 5 s. Running out of time is not a failure here; the expectation
    // on the duration below then names the file that was not finished.
    for (int i = 0; i < 50 && finishing(); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    // Files are remembered by path, and finishing a segment changes its name. The wait above must
    // therefore come first: a segment renamed after this point would be taken for one recorded
    // after the outage.
    std::set<std::filesystem::path> beforeTheOutage;
    for (const Segment& segment : temporarySegments(home.path())) {
        EXPECT_GT(segment.duration, 0) << segment.file << " finished";
        beforeTheOutage.insert(segment.file);
    }
    ASSERT_GE(beforeTheOutage.size(), 3u);
    // Reads the folder anew on every call and includes a segment that is still being written, so a
    // result can hold a duration of 0 while the recorder runs.
    const auto recordedSinceTheOutage = [&] {
        std::vector<Segment> since;
        for (const Segment& segment : temporarySegments(home.path())) {
            if (!beforeTheOutage.contains(segment.file)) {
                since.push_back(segment);
            }
        }
        return since;
    };

    ASSERT_TRUE(camera.start());
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    // Waiting for a second new segment means the first was followed by another one and ran its
    // whole length, instead of being cut by the stop below.
    while (recordedSinceTheOutage().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    // Asked again after the recorder has ended, when the names and lengths are final.
    const auto since = recordedSinceTheOutage();
    ASSERT_GE(since.size(), 2u) << process.output();
    EXPECT_GT(since[0].duration, 1.5) << "a segment of its full length after the outage";
    for (const Segment& segment : temporarySegments(home.path())) {
        SCOPED_TRACE(segment.file.filename().string());
        const auto movie = testing::inspectMovie(segment.file);
        EXPECT_TRUE(movie.playable);
        // An ASSERT, since videos[0] is read next. The width is checked on the segments from
        // before and after the outage, so a camera that comes back must be recorded at the same
        // size.
        ASSERT_EQ(movie.videos.size(), 1u);
        EXPECT_EQ(movie.videos[0].width, 640);
    }
    EXPECT_NE(logOf(home.path()).find("The camera was lost"), std::string::npos);
}

// A stop lands at any moment around a boundary: it is honoured every time, and what remains
// plays.
TEST(RecorderStopTest, StopIsHonouredAtEveryMomentAroundABoundary) {
    for (int moment = 0; moment < 10; ++moment) {
        // Runs from -0.25 to +0.20 in steps of 0.05: moment 0 stops after 1.75 s, moment 5 at the
        // 2 s boundary itself, moment 9 after 2.20 s.
        const double offset = -0.25 + 0.05 * moment;  // around the 2 s boundary
        SCOPED_TRACE("stop at 2 s " + std::to_string(offset));
        // A new home for each moment, so that the segments found belong to this run alone.
        TemporaryDirectory home;
        testing::storeSettings(home.path(), 3, VideoResolution::_480p);
        auto process = recorder(home.path(),
                                {"--camera", "test", "--audio", "test", "--segment-seconds", "2"});
        ASSERT_TRUE(process.waitForOutput("status: Recording", 10));
        std::this_thread::sleep_for(std::chrono::duration<double>(2.0 + offset));
        ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
        const auto segments = temporarySegments(home.path());
        // One segment or two are both right, depending on which side of the boundary the stop
        // fell. What counts is that every file present has a length and plays.
        ASSERT_FALSE(segments.empty());
        for (const auto& segment : segments) {
            EXPECT_GT(segment.duration, 0) << segment.file << " left unfinished";
            EXPECT_TRUE(testing::inspectMovie(segment.file).playable) << segment.file;
        }
    }
}

// Homes that would make a careless loop lose footage or hang: what is kept, what is logged,
// how the recorder ends.
TEST(RecorderHostileHomeTest, WhatIsKeptLoggedAndHowTheRecorderEnds) {
    // One row of the table: the state of the home before the launch, the arguments, how the
    // process must end, and what is examined after it has ended. An ASSERT inside prepare or check
    // leaves only that lambda, so the remaining rows still run.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& home)> prepare;
        std::vector<std::string> arguments;
        int expectedExit;  // 0: stopped by SIGINT once `stopAfter` is printed (or once 6 s of
                           // frames are written); otherwise the recorder must end by itself
        std::function<void(const std::filesystem::path& home, const std::string& log)> check;
        // Last in the struct and with a default, so rows can leave it out. Those rows are stopped
        // after a number of written frames instead of a line of output.
        const char* stopAfter = nullptr;
    };
    // Writes one key straight into the preferences file of this home, so a row can store a value
    // outside the usable range, as a damaged or hand-edited file would hold.
    const auto setStored = [](const std::filesystem::path& home, DefaultsStorage::Keys key,
                              PlistValue value) {
        PlistDefaultsDomain domain(home / "Preferences" / PlistDefaultsDomain::kFileName);
        domain.setObject(DefaultsStorage::keyText(key), value);
    };
    const auto tmp = [](const std::filesystem::path& home) {
        return home / "Documents" / ".dc_tmp";
    };
    const std::vector<std::string> test = {"--camera", "test", "--audio", "test"};
    // Copies the common arguments before adding to them, so that one row's extras do not reach
    // another.
    const auto withLength = [&](std::vector<std::string> extra) {
        auto all = test;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // The lambdas hold references to setStored, tmp and the other locals above. That is sound
    // because the table is used only inside this function, while those locals are alive.
    const std::vector<Case> cases = {
        {"segments dated in the future (the clock was set back)",
         [&](const std::filesystem::path& home) {
             std::filesystem::create_directories(tmp(home));
             for (const char* name :
                  {"900000000.000000-=-2.000000.mov", "900000010.000000-=-2.000000.mov"}) {
                 // 20 frames at 10 per second make 2 s, the length the names claim, so these are
                 // genuine segments in everything but their date.
                 testing::makeTestMovie(tmp(home) / name, 20);
             }
         },
         withLength({"--segment-seconds", "2"}), 0,
         [&](const std::filesystem::path& home, const std::string&) {
             const auto kept = temporarySegments(home);
             // The loop holds 3. By the time segment 4 starts, two future segments and the new
             // ones compete for those places. Judged by the date in the name alone, the future
             // ones would be the newest and would stay while fresh footage was deleted.
             ASSERT_EQ(kept.size(), 3u);
             for (const auto& segment : kept) {
                 EXPECT_LT(segment.start, 900000000) << "the newly recorded ones are kept";
             }
         },
         "segment 4 "},
        {"a folder, a link and a note named like segments",
         [&](const std::filesystem::path& home) {
             // The start times 1, 2 and 3 make these entries look older than anything recorded
             // now, so they would be the first to go if the name were enough. The folder has
             // content, so that removing it recursively would show.
             std::filesystem::create_directories(tmp(home) / "1.000000-=-0.000000.mov" / "in");
             std::ofstream(tmp(home) / "1.000000-=-0.000000.mov" / "in" / "keep.txt") << "x";
             std::ofstream(home / "elsewhere.mov") << "x";
             std::filesystem::create_symlink(home / "elsewhere.mov",
                                             tmp(home) / "2.000000-=-0.000000.mov");
             std::ofstream(tmp(home) / "3.000000-=-5.000000.txt") << "x";
         },
         withLength({"--segment-seconds", "2"}), 0,
         [&](const std::filesystem::path& home, const std::string&) {
             EXPECT_TRUE(std::filesystem::exists(tmp(home) / "1.000000-=-0.000000.mov" / "in" /
                                                 "keep.txt"));
             // The link and the file it points to are checked separately: deleting either one
             // would be a loss.
             EXPECT_TRUE(std::filesystem::exists(home / "elsewhere.mov"));
             EXPECT_TRUE(std::filesystem::is_symlink(tmp(home) / "2.000000-=-0.000000.mov"));
             EXPECT_TRUE(std::filesystem::exists(tmp(home) / "3.000000-=-5.000000.txt"));
         }},
        {"segmentsInLoop 0",
         [&](const std::filesystem::path& home) {
             setStored(home, DefaultsStorage::Keys::segmentsInLoop, PlistValue(std::int64_t{0}));
         },
         withLength({"--segment-seconds", "2"}), 0,
         [&](const std::filesystem::path& home, const std::string& log) {
             // Taken literally, a count of 0 would leave no room for any segment. The stop comes
             // when segment 3 starts, so two full ones must exist by then.
             EXPECT_GE(fullSegments(temporarySegments(home), 2).size(), 2u) << "footage kept";
             EXPECT_NE(log.find("Stored segmentsInLoop 0 cannot be used; using 5"),
                       std::string::npos);
         },
         "segment 3 "},
        {"segmentsInLoop -5",
         [&](const std::filesystem::path& home) {
             setStored(home, DefaultsStorage::Keys::segmentsInLoop, PlistValue(std::int64_t{-5}));
             std::filesystem::create_directories(tmp(home));
             // Six old segments are one more than the fallback count of 5, so the loop has
             // something to trim from the start. Starting at 100 to 105 s, they are older than
             // anything recorded in the run.
             for (int i = 0; i < 6; ++i) {
                 testing::makeTestMovie(
                     tmp(home) / (std::to_string(100 + i) + ".000000-=-2.000000.mov"), 20);
             }
         },
         withLength({"--segment-seconds", "2"}), 0,
         [&](const std::filesystem::path& home, const std::string& log) {
             EXPECT_EQ(temporarySegments(home).size(), 5u) << "the loop is trimmed to 5";
             EXPECT_NE(log.find("Stored segmentsInLoop -5 cannot be used"), std::string::npos);
         }},
        {"segmentLength 0",
         [&](const std::filesystem::path& home) {
             // This row runs without --segment-seconds, so that the stored length is the one the
             // recorder has to deal with.
             setStored(home, DefaultsStorage::Keys::segmentLength, PlistValue(0.0));
         },
         test, 0,
         [&](const std::filesystem::path& home, const std::string& log) {
             const auto kept = temporarySegments(home);
             // About 6 s are recorded before the stop, far less than the 300 s fallback. A second
             // file would mean that the 0, or some very short length, had been used.
             ASSERT_EQ(kept.size(), 1u) << "one segment of the default length, cut by the stop";
             EXPECT_GT(kept[0].duration, 5);
             EXPECT_NE(log.find("Stored segmentLength 0 cannot be used; using 300"),
                       std::string::npos);
         }},
        {"the loop folder is a file",
         [&](const std::filesystem::path& home) {
             std::filesystem::create_directories(home / "Documents");
             // A plain file takes the place of the loop folder, so no segment can be created in
             // it. The recorder must give up by itself with exit code 1, and without removing the
             // obstacle.
             std::ofstream(tmp(home)) << "not a folder";
         },
         withLength({"--segment-seconds", "2"}), 1,
         [&](const std::filesystem::path& home, const std::string& log) {
             EXPECT_EQ(testing::readTextFile(tmp(home)), "not a folder") << "left alone";
             EXPECT_NE(log.find("The segment file could not be started"), std::string::npos);
         }},
        {"a camera file that does not exist",
         [](const std::filesystem::path&) {},
         {"--camera", "file:/nonexistent/drive.mov", "--audio", "test", "--segment-seconds", "2"},
         1,
         [&](const std::filesystem::path& home, const std::string& log) {
             EXPECT_TRUE(temporarySegments(home).empty()) << "no unplayable file is kept";
             EXPECT_NE(log.find("No frame came from the camera"), std::string::npos);
         }},
        {"a camera file that is no movie",
         [](const std::filesystem::path& home) {
             std::ofstream(home / "notes.txt") << "not a movie";
         },
         {"--camera", "file:NOTES", "--audio", "test", "--segment-seconds", "2"},
         1,
         [&](const std::filesystem::path& home, const std::string& log) {
             EXPECT_TRUE(temporarySegments(home).empty());
             EXPECT_NE(log.find("No frame came from the camera"), std::string::npos);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        // Stored before prepare() runs, so a row can overwrite a single setting. The 3 is the
        // loop's count for the rows that do not.
        testing::storeSettings(home.path(), 3, VideoResolution::_480p);
        c.prepare(home.path());
        auto arguments = c.arguments;
        // The table is built before any home exists, so the row with the text file carries a
        // placeholder, which is replaced here in a copy of its arguments.
        for (auto& argument : arguments) {
            if (argument == "file:NOTES") {
                argument = "file:" + (home.path() / "notes.txt").string();
            }
        }
        auto process = recorder(home.path(), arguments);
        int exit = -1;
        if (c.expectedExit != 0) {
            // No signal is sent on this path. A recorder that hangs instead of ending shows up as
            // a wrong exit code after at most 60 s.
            exit = process.waitForExit(60);
        } else {
            if (c.stopAfter) {
                // EXPECT and not ASSERT: after a missed line the process is still stopped and
                // checked, and the remaining rows get their turn.
                EXPECT_TRUE(process.waitForOutput(c.stopAfter, 30)) << process.output();
            } else {
                EXPECT_TRUE(process.waitForFramesWritten(180, 60)) << process.output();
            }
            exit = process.signalAndWait(SIGINT);
        }
        EXPECT_EQ(exit, c.expectedExit) << process.output();
        // Called after the process has ended, so the files and the log no longer change while they
        // are examined.
        c.check(home.path(), logOf(home.path()));
    }
}

// Bytes one 2-second segment needs at 480p by the recorder's own reckoning (video and sound).
std::int64_t segmentReserve() {
    VideoConfiguration video;
    video.resolution = VideoResolution::_480p;
    return 5242880 + static_cast<std::int64_t>((video.bitRate() + 64000) / 8.0 * 2);
}

std::vector<Segment> finishedSince(const std::filesystem::path& home, double start) {
    std::vector<Segment> found;
    for (const auto& segment : temporarySegments(home)) {
        // A start limit of 1000 separates what the recorder wrote from the planted files, which
        // start at 50 and at 100 to 103. Segments still open have no length yet and are left out.
        if (segment.start >= start && segment.duration > 0) {
            found.push_back(segment);
        }
    }
    return found;
}

// A full card never stops a loop that has older footage to give: the oldest temporary segments
// go first and recording runs on; saved segments are never deleted, and when only they are left
// recording stops with the storage alert.
TEST(RecorderFullDiskTest, TheLoopGivesItsOldestFootageAndOnlySavedFootageStopsIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    for (const bool withLoop : {true, false}) {
        SCOPED_TRACE(withLoop ? "old loop footage present" : "only saved footage");
        TemporaryDirectory home;
        // Declared after home, so it is destroyed first, before the folder it was mounted on is
        // removed.
        SmallDisk disk(home.path(), "48m");
        if (!disk.isMounted()) {
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        }
        // A count of 20 is well above the four planted and roughly five recorded segments.
        // Trimming by count has no reason to delete here, so an old file that disappears was given
        // up for its space.
        testing::storeSettings(home.path(), 20, VideoResolution::_480p);
        const auto loopFolder = home.path() / "Documents" / ".dc_tmp";
        const auto savedFolder = home.path() / "Documents" / ".dc";
        std::filesystem::create_directories(loopFolder);
        std::filesystem::create_directories(savedFolder);
        std::vector<std::filesystem::path> old;
        if (withLoop) {
            // Four files of 2 MiB, with starts from 100 to 103 s, so old.front() is the oldest.
            // They contain no movie; their names alone make them loop segments.
            for (int i = 0; i < 4; ++i) {
                old.push_back(loopFolder / Record::fileName(Date{100.0 + i}, 60));
                std::ofstream(old.back(), std::ios::binary) << std::string(2 << 20, 'm');
            }
        }
        // Its start of 50 is earlier than that of every loop file. A recorder that took the oldest
        // footage without regard to the folder would delete this one first.
        const auto saved = savedFolder / Record::fileName(Date{50}, 60);
        std::ofstream(saved, std::ios::binary) << std::string(1 << 20, 's');
        // With loop footage: room for about one segment more than the reserve asks. Without:
        // less than one segment above the minimum, so the first segment fills the disk before
        // there is any loop footage of its own to give.
        disk.fillLeaving(withLoop ? segmentReserve() + 400'000 : 5242880 + 200'000);

        auto process = recorder(home.path(),
                                {"--camera", "test", "--audio", "test", "--segment-seconds", "2"});
        if (withLoop) {
            // When segment 5 is announced, four have gone before it, which gives the minimum of 4
            // finished ones below.
            ASSERT_TRUE(process.waitForOutput("segment 5", 60)) << process.output();
            EXPECT_EQ(process.output().find("alert:"), std::string::npos) << process.output();
            ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
            EXPECT_GE(finishedSince(home.path(), 1000).size(), 4u) << "recording went on";
            EXPECT_FALSE(std::filesystem::exists(old.front())) << "the oldest made room";
            EXPECT_NE(logOf(home.path()).find("Deleted the oldest temporary segment"),
                      std::string::npos);
        } else {
            // The alert does not end the process: it still has to answer SIGINT and leave with 0,
            // and the last segment that fitted must play.
            ASSERT_TRUE(process.waitForOutput("alert: " + std::string("Storage is full"), 60))
                << process.output();
            ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
            const auto recorded = finishedSince(home.path(), 1000);
            ASSERT_FALSE(recorded.empty());
            EXPECT_TRUE(testing::inspectMovie(recorded.back().file).playable) << "a clean stop";
        }
        EXPECT_TRUE(std::filesystem::exists(saved)) << "saved footage is never deleted";
    }
}

// Polls until `condition` holds (false when it did not within `seconds`).
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A small card holding the documents and the log, filled to the last byte by another program
// at 1080p with 2-s segments, held full, then freed: every segment finished before and during
// the fill is still there and decodes, and recording starts again within 3 s of the room
// coming back (by the first new segment's start).
TEST(RecorderFullDiskTest, ASmallVolumeFilledByOthersKeepsItsLoopAndResumes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    TemporaryDirectory home;
    SmallDisk disk(home.path(), "60m");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    testing::storeSettings(home.path(), 5, VideoResolution::_1080p);
    auto process =
        recorder(home.path(), {"--camera", "test", "--audio", "test", "--segment-seconds", "2"});
    // With a loop of 5, the start of segment 7 means the loop has already reached its count and
    // been trimmed, so the fill meets a loop in its normal running state.
    ASSERT_TRUE(process.waitForOutput("segment 7 ", 90)) << process.output();
    const auto filler = home.path() / "other-files";
    // Without a count, dd writes until the disk refuses, so a non-zero exit is the success
    // expected here. The path is quoted for the shell.
    const std::string dd = "dd if=/dev/zero of='" + filler.string() + "' bs=1M 2>/dev/null";
    EXPECT_NE(std::system(dd.c_str()), 0) << "dd stops at the full disk";
    std::printf("filled: %lld bytes by others, %lld free\n",
                static_cast<long long>(std::filesystem::file_size(filler)),
                static_cast<long long>(disk.freeBytes()));
    ASSERT_TRUE(process.waitForOutput("status: Storage is full", 30)) << process.output();
    std::this_thread::sleep_for(20s);  // held full: retries come and go meanwhile
    std::vector<Segment> kept;
    for (const auto& segment : temporarySegments(home.path())) {
        // The segment that was open when the room ran out may have no length yet; only finished
        // ones are promised to be kept.
        if (segment.duration > 0) {
            kept.push_back(segment);
        }
    }
    EXPECT_GE(kept.size(), 5u) << "the loop is whole";
    // Looked at before the room comes back: from then on the loop trims to its count again.
    for (const auto& segment : kept) {
        EXPECT_TRUE(testing::inspectMovie(segment.file).playable) << segment.file;
        EXPECT_FALSE(testing::frameCounters(segment.file).empty()) << segment.file << " decodes";
    }
    // Trimming by count has already happened by segment 7, and yet this line must be absent: it
    // belongs to deletions made for want of room, and space taken by others must not cost the loop
    // its footage.
    EXPECT_EQ(logOf(home.path()).find("Deleted the oldest temporary segment"), std::string::npos)
        << logOf(home.path());

    std::filesystem::remove(filler);
    // Read from the wall clock in the same scale as the start times in the segment names, so that
    // the two can be subtracted below.
    const double freed = SystemWallClock().now().timeIntervalSinceReferenceDate;
    std::vector<Segment> resumed;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looks one second further back than the removal. A segment started while the disk was
            // still full is then found as well, gives a negative delay and fails the check for 0,
            // instead of being passed over.
            resumed = finishedSince(home.path(), freed - 1);
            return !resumed.empty();
        },
        30))
        << process.output();
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    // Measured to the start of the new segment, not to the moment it was noticed, which comes at
    // least its 2 s length later because only finished segments are looked for.
    const double delay = resumed.front().start - freed;
    std::printf(
        "loop kept through the fill: %zu segments; recording resumed %.2f s after the "
        "room came back\n",
        kept.size(), delay);
    EXPECT_GE(delay, 0) << "nothing recorded while full";
    EXPECT_LE(delay, 3.0);
}

// "As much as fits" on a small card: no count trims the loop, it grows past the largest count
// (20) until only the room for the next segment is free, then the oldest goes for each new one.
TEST(RecorderFullDiskTest, ALoopOfAsMuchAsFitsFillsTheCardAndRollsOn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    TemporaryDirectory home;
    SmallDisk disk(home.path(), "16m");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    testing::storeSettings(home.path(), SegmentsInLoopRange::asMuchAsFits, VideoResolution::_720p);
    auto process =
        recorder(home.path(), {"--camera", "test", "--audio", "test", "--segment-seconds", "1"});
    ASSERT_TRUE(process.waitForOutput("as much as fits in the loop", 10)) << process.output();
    // The largest number of files seen in any poll, including the one being written. It is
    // remembered because the loop shrinks as soon as the first deletion happens.
    std::size_t most = 0;
    const bool rolled = waitUntil(
        [&] {
            most = std::max(most, temporarySegments(home.path()).size());
            return logOf(home.path()).find("Deleted the oldest temporary segment") !=
                   std::string::npos;
        },
        120);
    ASSERT_TRUE(rolled) << process.output();
    // Until the first deletion the number of files and the segment number go together, so most + 3
    // lies about three segments past the turning point: the recorder has to replace old ones
    // repeatedly, not just once.
    ASSERT_TRUE(process.waitForOutput("segment " + std::to_string(most + 3) + " ", 30))
        << "recording rolls on";
    EXPECT_EQ(process.output().find("Storage is full"), std::string::npos) << process.output();
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    std::printf("the loop grew to %zu segments on a 16 MiB card, then rolled on (%lld free)\n",
                most, static_cast<long long>(disk.freeBytes()));
    EXPECT_GT(most, std::size_t(SegmentsInLoopRange::most)) << "no count trimmed it";
    for (const auto& segment : temporarySegments(home.path())) {
        if (segment.duration > 0) {
            EXPECT_TRUE(testing::inspectMovie(segment.file).playable) << segment.file;
        }
    }
}

// A segment ends before its file passes the largest file its volume takes (FAT32's 4 GiB,
// here a few megabytes the test sets), long before its length: the next one takes over with
// the following frame, and both play.
TEST(RecorderFileLimitTest, ASegmentEndsBeforeTheLargestFileAndTheNextGoesOn) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 10, VideoResolution::_720p);
    constexpr std::uintmax_t kLargest = 3'000'000;
    auto process =
        recorder(home.path(), {"--camera", "test", "--audio", "test", "--segment-seconds", "30"},
                 {{"TROVIX_LARGEST_FILE", std::to_string(kLargest)}});
    // Segment 3 can start only after two others have ended. At 30 s each that would take a full
    // minute, so reaching it early already points to the size limit.
    ASSERT_TRUE(process.waitForOutput("segment 3 ", 60)) << process.output();
    ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
    const auto segments = temporarySegments(home.path());
    ASSERT_GE(segments.size(), 3u) << process.output();
    std::smatch match;
    // Kept in a variable because the match refers to positions inside this string and must not
    // outlive it.
    const std::string output = process.output();
    ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(([0-9]+) dropped;)")));
    const std::size_t dropped = std::stoul(match[1]);
    std::uint32_t previousLast = 0;
    std::size_t between = 0;
    // Written as index + 1 < size() to leave out the last segment without subtracting from an
    // unsigned size.
    for (std::size_t index = 0; index + 1 < segments.size(); ++index) {  // the last one: a stop
        const auto& segment = segments[index];
        const auto size = std::filesystem::file_size(segment.file);
        std::printf("segment %zu: %.2f s, %ju bytes (largest file %ju)\n", index + 1,
                    segment.duration, size, kLargest);
        EXPECT_LT(size, kLargest) << segment.file;
        // 25 s is clearly below the 30 s asked for, so a segment that merely ran its time cannot
        // pass.
        EXPECT_LT(segment.duration, 25) << "ended by its size, not its length";
        EXPECT_TRUE(testing::inspectMovie(segment.file).playable) << segment.file;
        const auto counters = testing::frameCounters(segment.file);
        ASSERT_FALSE(counters.empty()) << segment.file;
        if (index > 0) {
            // Also protects the unsigned subtraction that follows. A last counter of 119 and a
            // first of 120 add 0; a first of 122 adds 2.
            ASSERT_GT(counters.front(), previousLast) << "the counter goes on";
            between += counters.front() - previousLast - 1;
        }
        previousLast = counters.back();
    }
    std::printf("frames missing between the split segments: %zu (dropped: %zu)\n", between,
                dropped);
    // Frames dropped under load may fall at a split, so a gap is accepted as far as the recorder's
    // own count of dropped frames covers it.
    EXPECT_LE(between, dropped) << "no frame lost at a split";
    EXPECT_NE(logOf(home.path()).find("before the largest file its volume takes"),
              std::string::npos);
}

TEST(RecorderOptionsTest, HelpAndBadOptions) {
    TemporaryDirectory home;
    struct Case {
        std::vector<std::string> arguments;
        // 0 for the help text, 2 for a refused command line; a running recorder that fails ends
        // with 1, as in the table of homes above.
        int exit;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: trovix-record"},
        {{"--camera", "webcam"}, 2, "unknown camera webcam"},
        {{"--segment-seconds", "0"}, 2, "--segment-seconds takes"},
        {{"--ignition", "acpi:ACAD"}, 2, "--ignition takes"},
        {{"--parking-still", "maybe"}, 2, "--parking-still takes"},
        {{"--documents", ""}, 2, "--documents needs a folder"},
        {{"--documents", "/dev/null"}, 2, "--documents /dev/null is not a folder"},
        {{"--documents"}, 2, "--documents needs a value"},
    };
    for (const auto& c : cases) {
        auto process = recorder(home.path(), c.arguments);
        // No signal is sent: with these arguments the program has to end by itself within 10 s.
        EXPECT_EQ(process.waitForExit(10), c.exit);
    }
    // An empty home is refused instead of silently using the default folders.
    const std::vector<std::string> empty{TROVIX_RECORD, "--home", ""};
    // Started by hand because recorder() supplies a home of its own, and here the home is the
    // argument under test.
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stderr)) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (const auto& argument : empty) {
            // execv takes pointers to non-const characters but does not write through them. The
            // strings belong to the vector above, which outlives the call, and the null pushed
            // afterwards ends the list.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 2 is the refusal; a program that could not be started would give 127, so the two cannot be
    // confused.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The segment length has one range, wherever it is given: a value outside it is refused at the
// command line with the range in the message, and a value inside it is the length recorded.
TEST(RecorderOptionsTest, SegmentLengthOutsideItsRangeIsRefusedAndInsideIsRecorded) {
    struct Case {
        const char* seconds;
        std::optional<double> recorded;  // none: refused
    };
    // The accepted range is probed at both ends, 1 and 1800, and just outside them with 0.5 and
    // 1801. "abc" stands for text that is no number at all.
    const Case cases[] = {{"0", std::nullopt},    {"0.5", std::nullopt}, {"1801", std::nullopt},
                          {"3600", std::nullopt}, {"abc", std::nullopt}, {"1", 1.0},
                          {"2.5", 2.5},           {"1800", 1800.0}};
    for (const auto& c : cases) {
        TemporaryDirectory home;
        if (!c.recorded) {
            const auto errors = home.path() / "errors.txt";
            const pid_t pid = fork();
            if (pid == 0) {
                // Standard error goes to a file, so the message can be read after the process has
                // ended; ordinary output is thrown away.
                if (!std::freopen(errors.c_str(), "w", stderr) ||
                    !std::freopen("/dev/null", "w", stdout)) {
                    _exit(127);
                }
                execl(TROVIX_RECORD, TROVIX_RECORD, "--home", home.path().c_str(),
                      "--segment-seconds", c.seconds, nullptr);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_EQ(WEXITSTATUS(status), 2) << c.seconds;
            EXPECT_NE(testing::readTextFile(errors).find("from 1 to 1800"), std::string::npos)
                << c.seconds << ": " << testing::readTextFile(errors);
            continue;
        }
        testing::storeSettings(home.path(), 5, VideoResolution::_480p);
        auto process = recorder(
            home.path(), {"--camera", "test", "--audio", "none", "--segment-seconds", c.seconds});
        char header[64];
        // The format rounds to whole seconds, so the line looked for is "1 s segments" or "1800 s
        // segments". 2.5 lies exactly halfway and is rounded to the even number, giving "2 s
        // segments".
        std::snprintf(header, sizeof header, "%.0f s segments", *c.recorded);
        ASSERT_TRUE(process.waitForOutput(header, 10)) << c.seconds << process.output();
        // A segment of 1800 s would take half an hour, so for that value the announced length is
        // all that is checked. The short ones run until segment 3 starts, which leaves two full
        // segments to measure.
        if (*c.recorded < 60) {
            ASSERT_TRUE(process.waitForOutput("segment 3 ", 20)) << process.output();
        }
        ASSERT_EQ(process.signalAndWait(SIGINT), 0) << process.output();
        if (*c.recorded < 60) {
            const auto full = fullSegments(temporarySegments(home.path()), *c.recorded);
            ASSERT_GE(full.size(), 2u) << c.seconds;
            EXPECT_NEAR(full[0].duration, *c.recorded, 0.1) << c.seconds;
        }
    }
}

}  // namespace
}  // namespace trovix
