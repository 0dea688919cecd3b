// Accelerometer sources: named on the command line, found in the system's device folders (an
// IIO tree laid out as the kernel does, in a temporary folder), and a replayed drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Sensors/Accelerometer.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Collects samples from the sensor's thread.
struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AccelerationSample> samples;

    IAccelerometer::SampleHandler handler() {
        return [this](const AccelerationSample& sample) {
            std::lock_guard lock(mutex);
            samples.push_back(sample);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return samples.size() >= count; });
    }
};

TEST(AccelerometerSourceTest, NamedOnTheCommandLine) {
    struct Case {
        const char* text;
        std::optional<AccelerometerSource::Kind> kind;
        const char* value;
    };
    for (const Case& item : std::vector<Case>{
             {"none", AccelerometerSource::Kind::none, ""},
             {"iio:lis3dh-accel", AccelerometerSource::Kind::iio, "lis3dh-accel"},
             {"evdev:/dev/input/event4", AccelerometerSource::Kind::evdev, "/dev/input/event4"},
             {"replay:drive.csv", AccelerometerSource::Kind::replay, "drive.csv"},
             {"iio:", std::nullopt, ""},
             {"gsensor", std::nullopt, ""},
             {"usb:3", std::nullopt, ""},
         }) {
        const auto parsed = AccelerometerSource::parse(item.text);
        ASSERT_EQ(parsed.has_value(), item.kind.has_value()) << item.text;
        if (parsed) {
            EXPECT_EQ(parsed->kind, *item.kind) << item.text;
            EXPECT_EQ(parsed->value, item.value) << item.text;
            EXPECT_EQ(parsed->text(), item.text);
        }
    }
}

class IioTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A light sensor first, then an accelerometer with one scale for its axes and an
        // offset on z, lying flat: z reads one g.
        write(root() / "iio:device0" / "name", "als\n");
        write(root() / "iio:device0" / "in_illuminance_raw", "200\n");
        const auto accel = root() / "iio:device1";
        write(accel / "name", "lis3dh-accel\n");
        write(accel / "in_accel_scale", "0.009806650\n");
        write(accel / "in_accel_x_raw", "0\n");
        write(accel / "in_accel_y_raw", "-100\n");
        write(accel / "in_accel_z_raw", "990\n");
        write(accel / "in_accel_z_offset", "10\n");
    }
    std::filesystem::path root() const { return folder_.path() / "iio"; }
    testing::TemporaryDirectory folder_;
};

TEST_F(IioTreeTest, FoundByItselfOrByNameAndReadInMetresPerSecondSquared) {
    for (const char* named : {"", "lis3dh-accel", "iio:device1"}) {
        std::string error;
        const auto source = named[0] == '\0'
                                ? AccelerometerSource{}
                                : AccelerometerSource{AccelerometerSource::Kind::iio, named};
        auto sensor = makeAccelerometer(source, error, root(), folder_.path() / "no-input");
        ASSERT_TRUE(sensor) << named << ": " << error;
        EXPECT_EQ(sensor->description(), "iio:lis3dh-accel (iio:device1)");
        Collected collected;
        ASSERT_TRUE(sensor->start(collected.handler(), error)) << error;
        ASSERT_TRUE(collected.waitFor(3));
        sensor.reset();
        const AccelerationSample sample = collected.samples.front();
        EXPECT_NEAR(sample.x, 0.0, 1e-9);
        EXPECT_NEAR(sample.y, -0.98066, 1e-4);
        EXPECT_NEAR(sample.z, 9.8066, 1e-3);
        EXPECT_GT(collected.samples[2].time, collected.samples[0].time);
    }
}

TEST_F(IioTreeTest, AnAccelerometerThatCannotBeUsedIsSaid) {
    std::string error;
    EXPECT_FALSE(makeAccelerometer({AccelerometerSource::Kind::iio, "bmi160"}, error, root()));
    EXPECT_EQ(error, "no IIO accelerometer named bmi160");

    std::filesystem::remove(root() / "iio:device1" / "in_accel_scale");
    error.clear();
    auto sensor = makeAccelerometer({}, error, root(), folder_.path() / "no-input");
    ASSERT_TRUE(sensor);
    Collected collected;
    EXPECT_FALSE(sensor->start(collected.handler(), error));
    EXPECT_NE(error.find("in_accel_x_raw and scale"), std::string::npos) << error;

    std::string none;
    EXPECT_FALSE(
        makeAccelerometer({}, none, folder_.path() / "nothing", folder_.path() / "no-input"))
        << "nothing found: none, and no error";
    EXPECT_TRUE(none.empty());
}

TEST(ReplayAccelerometerTest, SamplesComeAtTheirTimesAndDamagedLinesAreSkipped) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "drive.csv";
    write(file,
          "time,x,y,z\n"
          "# parked\n"
          "10.00,0,0,9.81\n"
          "10.20,0.5,0,9.81\n"
          "10.2x,damaged\n"
          "\n"
          "10.40,-39.2,1,9.81\n");
    std::string error;
    auto sensor = makeAccelerometer({AccelerometerSource::Kind::replay, file.string()}, error);
    ASSERT_TRUE(sensor);
    Collected collected;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(sensor->start(collected.handler(), error)) << error;
    ASSERT_TRUE(collected.waitFor(3));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(took, 0.39) << "the last sample 0.4 s after the first";
    ASSERT_EQ(collected.samples.size(), 3u);
    EXPECT_DOUBLE_EQ(collected.samples[2].time, 10.4);
    EXPECT_DOUBLE_EQ(collected.samples[2].x, -39.2);

    write(file, "time,x,y,z\nnothing here\n");
    auto empty = makeAccelerometer({AccelerometerSource::Kind::replay, file.string()}, error);
    EXPECT_FALSE(empty->start(collected.handler(), error));
    EXPECT_NE(error.find("holds no samples"), std::string::npos) << error;
}

// Files that are no drive are refused when the replay starts, as the GPS replay refuses them,
// instead of being read whole: a FIFO nobody writes to (opening it would wait for a writer, and
// the program with it), a device without end, a folder, a file too large to be a drive, one
// whose beginning holds no sample.
TEST(ReplayAccelerometerTest, WhatIsNotARegularFileOfADrivesSizeIsRefusedAtOnce) {
    testing::TemporaryDirectory folder;
    const auto fifo = folder.path() / "accel.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.csv");
    std::filesystem::create_directory(folder.path() / "folder.csv");
    const auto huge = folder.path() / "huge.csv";
    write(huge, "0,0,0,9.81\n");
    ASSERT_EQ(::truncate(huge.c_str(), 200 * 1000 * 1000), 0) << "sparse: no disk used";
    // 60 MiB of NULs before its one sample: not looked through before recording starts.
    const auto holed = folder.path() / "holed.csv";
    write(holed, "");
    ASSERT_EQ(::truncate(holed.c_str(), 60 << 20), 0);
    std::ofstream(holed, std::ios::app) << "\n0,0,0,9.81\n";
    struct Case {
        std::filesystem::path file;
        const char* error;
    };
    for (const Case& item : std::vector<Case>{
             {fifo, "is not a regular file of at most 64 MiB"},
             {folder.path() / "zero.csv", "is not a regular file of at most 64 MiB"},
             {folder.path() / "folder.csv", "is not a regular file of at most 64 MiB"},
             {huge, "is not a regular file of at most 64 MiB"},
             {holed, "holds no samples in its first 64 KiB (lines of time, x, y, z)"},
             {folder.path() / "missing.csv", "cannot be opened"},
         }) {
        std::string error;
        auto sensor =
            makeAccelerometer({AccelerometerSource::Kind::replay, item.file.string()}, error);
        ASSERT_TRUE(sensor) << item.file;
        Collected collected;
        EXPECT_FALSE(sensor->start(collected.handler(), error)) << item.file;
        EXPECT_EQ(error, item.file.string() + " " + item.error);
    }
}

// What the file holds when the replay starts is played, read as it goes: a file that grows
// meanwhile ends where it was, and a run of bytes without a line's end (a hole, another kind of
// file) is passed over without being held, the samples after it played.
TEST(ReplayAccelerometerTest, PlaysWhatTheFileHeldWhenStartedReadingAsItGoes) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "drive.csv";
    write(file, "0.00,0,0,9.81\n0.05,1,0,9.81\n");
    {
        // 8 MiB of NULs, a line far longer than any sample's, then the last sample.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, 8 * 1024 * 1024), 0);
        ::close(descriptor);
        std::ofstream(file, std::ios::app) << "\n0.10,2,0,9.81\n";
    }
    std::string error;
    auto sensor = makeAccelerometer({AccelerometerSource::Kind::replay, file.string()}, error);
    Collected collected;
    ASSERT_TRUE(sensor->start(collected.handler(), error)) << error;
    // Written after the start: not played.
    std::ofstream(file, std::ios::app) << "0.15,3,0,9.81\n0.20,4,0,9.81\n";
    ASSERT_TRUE(collected.waitFor(3));
    // The samples written later would be due 0.05 and 0.1 s after the last; ten times that.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sensor.reset();
    ASSERT_EQ(collected.samples.size(), 3u);
    EXPECT_DOUBLE_EQ(collected.samples[1].x, 1.0);
    EXPECT_DOUBLE_EQ(collected.samples[2].time, 0.10);
    EXPECT_DOUBLE_EQ(collected.samples[2].x, 2.0);
}

// Times that do not go forward as a drive's do are played at once, never waited for: one that
// goes back (the sensor's clock began again), one a century on. Values are passed on as they
// are, for the detector to judge.
TEST(ReplayAccelerometerTest, DamagedTimesAreNotWaitedFor) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "drive.csv";
    write(file,
          "10.0,0,0,9.81\n"
          "5.0,1e300,0,9.81\n"
          "3.2e9,2,0,9.81\n"
          "5.1,3,0,9.81\n");
    std::string error;
    auto sensor = makeAccelerometer({AccelerometerSource::Kind::replay, file.string()}, error);
    Collected collected;
    ASSERT_TRUE(sensor->start(collected.handler(), error)) << error;
    ASSERT_TRUE(collected.waitFor(4)) << "the last sample is due 0.1 s after the start";
    std::vector<double> x;
    for (const auto& sample : collected.samples) {
        x.push_back(sample.x);
    }
    EXPECT_EQ(x, (std::vector<double>{0, 1e300, 2, 3})) << "in the file's order";
}

TEST(ReplayAccelerometerTest, StoppingDoesNotWaitForTheFileToEnd) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "long.csv";
    write(file, "0,0,0,9.81\n3600,0,0,9.81\n");
    std::string error;
    auto sensor = makeAccelerometer({AccelerometerSource::Kind::replay, file.string()}, error);
    Collected collected;
    ASSERT_TRUE(sensor->start(collected.handler(), error));
    ASSERT_TRUE(collected.waitFor(1));
    const auto started = std::chrono::steady_clock::now();
    sensor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace trovix
