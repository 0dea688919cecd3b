/*
 * Copies one recording into a folder that stands for a drive and checks both the outcome reported
 * and what is left in the folder. The copy goes chunk by chunk, reporting progress and heeding a
 * shared cancel flag on the way. The fixture makes a fresh source and an empty target for each
 * test; a copy that fails or is cancelled must leave no file in the target, not even a temporary
 * one.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Services/RecordsExport/FileExporter.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Lists whatever is in the folder, hidden and temporary files included, so leftovers show. Sorted
// because directory_iterator promises no order.
std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class FileExporterTest : public ::testing::Test {
protected:
    FileExporterTest() {
        std::filesystem::create_directories(target);
        // Three chunks and a bit, with a pattern that shows misplaced bytes.
        std::string movie(FileExporter::kChunkBytes * 3 + 12345, '\0');
        for (std::size_t i = 0; i < movie.size(); ++i) {
            // The pattern repeats every 251 bytes, a prime, so a chunk written in another's place
            // shows unless the chunk size is a multiple of 251. Byte 36 is 252 % 251 = 1.
            movie[i] = static_cast<char>(i * 7 % 251);
        }
        // The unnamed stream is closed at the end of this statement, so the whole file is written
        // before a test reads it.
        std::ofstream(source, std::ios::binary) << movie;
        original = movie;
    }

    // Has to stay above source and target: members are initialised in the order declared, and both
    // start from its path.
    testing::TemporaryDirectory home;
    std::filesystem::path source = home.path() / "100.000000-=-60.000000.mov";
    std::filesystem::path target = home.path() / "stick";
    std::string original;
    std::atomic<bool> cancelled{false};
};

TEST_F(FileExporterTest, CopiesByteForByteWithProgressAndNeverReplacesAFile) {
    std::vector<std::uint64_t> progress;
    const auto first = FileExporter::copy(source, target, cancelled,
                                          [&](std::uint64_t copied, std::uint64_t total) {
                                              EXPECT_EQ(total, original.size());
                                              progress.push_back(copied);
                                          });
    ASSERT_EQ(first.outcome, ExportOutcome::copied) << first.detail;
    EXPECT_EQ(first.destination, target / source.filename());
    EXPECT_EQ(testing::readTextFile(first.destination), original);
    // Three full chunks and the remaining 12345 bytes make four reports, one for each chunk, the
    // last equal to the total.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), original.size());

    // The name is taken now, so the copy gets " (2)" before its extension. A null progress
    // function is allowed.
    const auto second = FileExporter::copy(source, target, cancelled, nullptr);
    ASSERT_EQ(second.outcome, ExportOutcome::copied);
    EXPECT_EQ(second.destination, target / "100.000000-=-60.000000 (2).mov");
    EXPECT_EQ(testing::readTextFile(second.destination), original);
    EXPECT_EQ(testing::readTextFile(source), original) << "the source is only read";
    EXPECT_EQ(names(target).size(), 2u) << "no temporary file left";
}

TEST_F(FileExporterTest, CancelledMidwayLeavesNothingBehind) {
    const auto result =
        FileExporter::copy(source, target, cancelled, [&](std::uint64_t copied, std::uint64_t) {
            // True at the first report already, so the flag is set with one chunk of four written
            // and there is something to clean up.
            if (copied >= FileExporter::kChunkBytes) {
                cancelled = true;
            }
        });
    EXPECT_EQ(result.outcome, ExportOutcome::cancelled);
    EXPECT_TRUE(names(target).empty());
    EXPECT_EQ(testing::readTextFile(source), original);
}

TEST_F(FileExporterTest, MissingTargetOrSourceIsReportedAsSuch) {
    // A missing target folder is reported and not created, as making it would write to the place
    // where the drive had been mounted.
    EXPECT_EQ(FileExporter::copy(source, home.path() / "pulled-out", cancelled, nullptr).outcome,
              ExportOutcome::targetUnavailable);
    EXPECT_EQ(FileExporter::copy(home.path() / "gone.mov", target, cancelled, nullptr).outcome,
              ExportOutcome::sourceUnreadable);
    EXPECT_TRUE(names(target).empty());
}

// A stick with less room than the file: on a small tmpfs, which needs root to mount.
TEST_F(FileExporterTest, AFullTargetGetsNoPartialFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const auto small = home.path() / "small-stick";
    std::filesystem::create_directories(small);
    // The source must be larger than this 1 MiB. With chunks below about 345,000 bytes, three of
    // them and 12345 more would fit, and the copy would succeed.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const auto result = FileExporter::copy(source, small, cancelled, nullptr);
    // Read before unmounting, since the contents of a tmpfs vanish with it.
    const auto left = names(small);
    ::umount(small.c_str());
    EXPECT_EQ(result.outcome, ExportOutcome::targetFull) << result.detail;
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(testing::readTextFile(source), original);
}

// A file larger than the drive's file system takes (FAT32's 4 GiB, here a limit the test sets)
// is refused before anything is written; one of the limit's size is copied.
TEST_F(FileExporterTest, AFileLargerThanTheDriveTakesIsRefusedBeforeAnyByte) {
    struct Case {
        const char* name;
        std::uintmax_t largest;
        ExportOutcome outcome;
    };
    const auto size = std::filesystem::file_size(source);
    // The two limits lie on either side of the boundary: only a file above the limit is refused,
    // one equal to it fits.
    const Case cases[] = {
        {"a byte too large", size - 1, ExportOutcome::tooLargeForTarget},
        {"just the limit", size, ExportOutcome::copied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the number of files counted below is that of this copy alone.
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        ::setenv("TROVIX_LARGEST_FILE", std::to_string(c.largest).c_str(), 1);
        // The limit has to be read anew at each copy: were the first case's value kept, the second
        // would be refused too. The variable belongs to the whole process, so it is removed right
        // after the copy.
        const auto result = FileExporter::copy(source, target, cancelled, nullptr);
        ::unsetenv("TROVIX_LARGEST_FILE");
        EXPECT_EQ(result.outcome, c.outcome) << result.detail;
        EXPECT_EQ(names(target).size(), c.outcome == ExportOutcome::copied ? 1u : 0u)
            << "no partial file left";
    }
}

}  // namespace
}  // namespace trovix
