// The settings file across process lifetimes: a value written by one process is read by the
// next, and a writer killed at any moment leaves a file that loads with the old or new values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "TemporaryDirectory.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {
namespace {

std::filesystem::path storeIn(const testing::TemporaryDirectory& home) {
    return home.path() / "Preferences" / PlistDefaultsDomain::kFileName;
}

// Runs `body` in a child process and returns its pid.
template <typename Body>
pid_t spawn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

TEST(DefaultsPersistenceTest, ValuesWrittenByOneProcessAreReadByTheNext) {
    testing::TemporaryDirectory home;
    const pid_t writer = spawn([&] {
        DefaultsStorage storage(std::make_shared<PlistDefaultsDomain>(storeIn(home)),
                                RecordingDefaultValues{});
        storage.setSegmentLength(1200);
        storage.setVideoResolution(VideoResolution::_720p);
        storage.setMeasureSystem(MeasureSystem::US);
        storage.setRecordAudio(false);
        storage.setAppVersionAtCurrentLaunch(std::string("0.1.0"));
        storage.setAppLaunches(41);
    });
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    DefaultsStorage storage(std::make_shared<PlistDefaultsDomain>(storeIn(home)),
                            RecordingDefaultValues{});
    EXPECT_EQ(storage.segmentLength(), 1200.0);
    EXPECT_EQ(storage.videoResolution(), VideoResolution::_720p);
    EXPECT_EQ(storage.measureSystem(), MeasureSystem::US);
    EXPECT_FALSE(storage.recordAudio());
    EXPECT_EQ(storage.appVersionAtCurrentLaunch(), "0.1.0");
    EXPECT_EQ(storage.appLaunches(), 41);
    EXPECT_TRUE(storage.showSpeed()) << "never written: the default";
}

TEST(DefaultsPersistenceTest, WriterKilledMidWriteLeavesALoadableStore) {
    testing::TemporaryDirectory home;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    constexpr int kRounds = 25;
    std::int64_t highestSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each write stores a counter and a 256 KiB blob filled with the counter's low byte:
        // a file mixing two writes would show a blob that does not match its counter.
        // The writer reports its first completed write through a pipe; the kill comes a random
        // moment after it, so every round kills a writer in the middle of its writes however
        // slow the machine is.
        int firstWrite[2];
        ASSERT_EQ(pipe(firstWrite), 0);
        const pid_t writer = spawn([&] {
            close(firstWrite[0]);
            PlistDefaultsDomain domain(storeIn(home));
            const auto stored = domain.object("counter");
            const std::int64_t first = stored ? *stored->as<std::int64_t>() + 1 : 1;
            for (std::int64_t counter = first;; ++counter) {
                domain.setObject("blob",
                                 PlistValue::Data(256 * 1024, static_cast<std::uint8_t>(counter)));
                domain.setObject("counter", counter);
                if (counter == first) {
                    const char done = 1;
                    (void)!write(firstWrite[1], &done, 1);
                }
            }
        });
        close(firstWrite[1]);
        char done = 0;
        ASSERT_EQ(read(firstWrite[0], &done, 1), 1) << "the writer never completed a write";
        close(firstWrite[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));

        PlistDefaultsDomain reopened(storeIn(home));
        EXPECT_FALSE(reopened.takeProblemReport()) << "round " << round;
        auto aside = storeIn(home);
        aside += ".damaged";
        ASSERT_FALSE(std::filesystem::exists(aside)) << "round " << round;
        const auto counter = reopened.object("counter");
        const auto blob = reopened.object("blob");
        ASSERT_TRUE(counter) << "round " << round << ": a completed write was lost";
        const auto value = *counter->as<std::int64_t>();
        EXPECT_GE(value, highestSeen) << "a completed write was lost";
        highestSeen = value;
        ASSERT_TRUE(blob);
        const auto& bytes = *blob->as<PlistValue::Data>();
        ASSERT_EQ(bytes.size(), 256u * 1024u);
        // The blob is written just before its counter: it belongs to this counter or the next.
        const auto fill = bytes.front();
        EXPECT_TRUE(fill == static_cast<std::uint8_t>(value) ||
                    fill == static_cast<std::uint8_t>(value + 1))
            << "round " << round;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == fill; }));
    }
    std::printf("completed writes seen: %lld\n", static_cast<long long>(highestSeen));
    EXPECT_GE(highestSeen, kRounds) << "each round completes at least one write";
}

}  // namespace
}  // namespace trovix
