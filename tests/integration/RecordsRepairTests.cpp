// Segments cut off before their duration reached their name, repaired at start from real
// movie files read by GStreamer.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "FixedWallClock.h"
#include "MovieInspector.h"
#include "Platform/Media/GstMovieDurationReader.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// A failed ASSERT leaves only this helper: the test is marked failed but its body runs on.
void makeMovie(const std::filesystem::path& file, int frames) {
    ASSERT_TRUE(testing::makeTestMovie(file, frames)) << "the test movie could not be made";
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Empty `bytes` still create a file, of zero length.
void writeBytes(const std::filesystem::path& file, const std::vector<char>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> readBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Zero is the reader's answer for whatever it cannot measure, and the same zero stands in the name
// of a cut-off segment. The comparisons with it are therefore exact, while a real duration gets a
// tolerance.
TEST(MovieDurationTest, RealMoviesMeasureAndEverythingElseIsZero) {
    testing::TemporaryDirectory home;
    const auto movie = home.path() / "movie.mov";
    makeMovie(movie, 20);
    GstMovieDurationReader reader;
    // The test movies run at ten frames a second, so 20 frames last 2 s.
    EXPECT_NEAR(reader.durationSeconds(movie), 2.0, 0.15);

    // A fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<char> garbage(64 * 1024);
    for (auto& byte : garbage) {
        byte = static_cast<char>(random());
    }
    writeBytes(home.path() / "garbage.mov", garbage);
    const auto whole = readBytes(movie);
    // The header and part of the data, but no index: what a plain muxer leaves when killed.
    writeBytes(
        home.path() / "truncated.mov",
        std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    writeBytes(home.path() / "empty.mov", {});
    // Nothing writes missing.mov: it stands for a path that does not exist.
    for (const char* name : {"garbage.mov", "truncated.mov", "empty.mov", "missing.mov"}) {
        EXPECT_EQ(reader.durationSeconds(home.path() / name), 0.0) << name;
    }
    EXPECT_EQ(reader.durationSeconds(home.path()), 0.0) << "a folder";
}

TEST(RecordsRepairTest, CutOffSegmentsAreRenamedFromTheirMovieOrRemoved) {
    testing::TemporaryDirectory home;
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    auto storage = std::make_shared<DeviceStorageProvider>(home.path() / "Documents", logger);
    const auto& folder = storage->tempRecordsDirectory();
    makeMovie(folder / "100.000000-=-0.000000.mov", 10);
    // Five frames last about 0.5 s, so a manager that measured this one again would change the 60
    // in its name.
    makeMovie(folder / "50.000000-=-60.000000.mov", 5);  // measured before: left as named
    writeBytes(folder / "200.000000-=-0.000000.mov", std::vector<char>(4096, 'x'));
    writeBytes(folder / "300.000000-=-0.000000.mov", {});
    // Neither of these two is named as a segment: one has another extension, the other one
    // separator too many. They must be neither listed nor removed.
    writeBytes(folder / "notes.txt", {'h', 'i'});
    writeBytes(folder / "1-=-2-=-3.mov", {'h', 'i'});

    // The repair happens while the manager is constructed, so the folder has to be filled before
    // this line.
    RecordsManager manager(storage, std::make_shared<GstMovieDurationReader>(),
                           std::make_shared<testing::FixedWallClock>());
    ASSERT_EQ(manager.tempRecords().size(), 2u);
    // The later start is listed first: 100 comes before 50.
    const auto& repaired = manager.tempRecords()[0];
    EXPECT_EQ(repaired.start.timeIntervalSinceReferenceDate, 100.0);
    EXPECT_NEAR(repaired.duration, 1.0, 0.15);
    // The expected name is built from the measured duration, not from 1.0, because the measurement
    // may be slightly off.
    EXPECT_EQ(repaired.file, folder / Record::fileName(Date{100}, repaired.duration));
    EXPECT_TRUE(std::filesystem::exists(repaired.file));
    EXPECT_FALSE(std::filesystem::exists(folder / "100.000000-=-0.000000.mov"));
    EXPECT_EQ(manager.tempRecords()[1].file, folder / "50.000000-=-60.000000.mov");

    EXPECT_FALSE(std::filesystem::exists(folder / "200.000000-=-0.000000.mov"));
    EXPECT_FALSE(std::filesystem::exists(folder / "300.000000-=-0.000000.mov"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "1-=-2-=-3.mov"));
}

}  // namespace
}  // namespace trovix
