// A segment's file on a memory card's file system: the room it is given as it opens, what is
// left of it when it closes, and what a recorder killed mid-segment leaves for the repair.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "CardImage.h"
#include "FixedWallClock.h"
#include "MovieInspector.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstMovieDurationReader.h"
#include "Platform/Storage/CardFileSystem.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "Services/VideoWriter/VideoWriter.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

// The killed-segment test passes this to posix_spawn, so the helper process inherits the
// environment of the test.
extern char** environ;

namespace trovix {
namespace {

using testing::CardImage;

// Builds a 512-byte boot sector of zeros with the text at the given offset and the signature 55 AA
// in its last two bytes. The text must end before byte 510, or the signature would overwrite it.
std::string sector(std::size_t at, const std::string& text) {
    std::string bytes(512, '\0');
    bytes.replace(at, text.size(), text);
    bytes[510] = static_cast<char>(0x55);
    bytes[511] = static_cast<char>(0xAA);
    return bytes;
}

// exFAT and NTFS carry their name at byte 3, FAT16 at 54 and FAT32 at 82. NTFS is well formed but
// not a card's file system here, so it gives an empty name, as do a missing signature and a sector
// that is too short.
TEST(CardFileSystemTest, BootSectorsNameTheirFileSystem) {
    std::string unsigned_ = sector(3, "EXFAT   ");
    unsigned_[510] = 0;
    const struct {
        const char* what;
        std::string bytes;
        const char* name;
    } cases[] = {
        {"exFAT", sector(3, "EXFAT   "), "exfat"}, {"FAT32", sector(82, "FAT32   "), "vfat"},
        {"FAT16", sector(54, "FAT16   "), "vfat"}, {"NTFS", sector(3, "NTFS    "), ""},
        {"no boot signature", unsigned_, ""},      {"short", std::string("EXFAT"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardFileSystem::fromBootSector(c.bytes), c.name) << c.what;
    }
}

// The device is matched by the major:minor pair in the third column of each mountinfo line. rfind
// with position 0 looks only at the start, so it reads as "begins with".
TEST(CardFileSystemTest, TheMountOfTheFoldersDeviceIsFound) {
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "50 22 0:44 / /media/card rw,nosuid - fuseblk /dev/sdb1 rw,allow_other\n"
        "51 22 0:45 / /media/other rw - fuse.exfat /dev/sdc1 rw\n";
    EXPECT_EQ(CardFileSystem::mountLine(table, 0, 44).rfind("50 22", 0), 0u);
    EXPECT_EQ(CardFileSystem::mountLine(table, 0, 45).rfind("51 22", 0), 0u);
    EXPECT_EQ(CardFileSystem::mountLine(table, 8, 1).rfind("22 1", 0), 0u);
    EXPECT_EQ(CardFileSystem::mountLine(table, 0, 4), "") << "0:4 is not 0:44";
}

// Where a test's own card cannot be made.
std::string cardUnavailable(std::optional<CardImage::Kind> kind) {
    // No kind means the temporary folder, which needs nothing special, so the reason is empty and
    // the test goes on.
    return kind ? CardImage::unavailable(*kind) : std::string();
}

// A folder to record in: on a card of the test's own, or in its temporary folder.
class Volume {
public:
    // Without a kind no card is made and ok_ keeps its initial true. With one, mounting is tried
    // only if the image was made, and error() tells what went wrong.
    explicit Volume(std::optional<CardImage::Kind> kind) {
        if (kind) {
            card_ = std::make_unique<CardImage>(folder_.path(), *kind, 256);
            ok_ = card_->ok() && card_->mount();
        }
    }
    bool ok() const { return ok_; }
    std::string error() const { return card_ ? card_->lastError() : std::string(); }
    // The "disk" folder is not created here; callers create the directories they need below the
    // root.
    std::filesystem::path root() const {
        return card_ ? card_->mountPoint() : folder_.path() / "disk";
    }
    CardImage* card() const { return card_.get(); }

private:
    // Declared before the card, which lies inside it: members are destroyed in reverse order, so
    // the card goes before the folder that holds it.
    testing::TemporaryDirectory folder_;
    std::unique_ptr<CardImage> card_;
    bool ok_ = true;
};

TEST(CardFileSystemTest, CardsAreToldFromOtherVolumes) {
    const struct {
        std::optional<CardImage::Kind> kind;
        bool fatFamily;
    } cases[] = {{CardImage::Kind::exfat, true},
                 {CardImage::Kind::fat32, true},
                 {CardImage::Kind::ext4, false},
                 {std::nullopt, false}};
    for (const auto& c : cases) {
        const char* name = c.kind ? CardImage::name(*c.kind) : "temporary folder";
        if (const auto why = cardUnavailable(c.kind); !why.empty()) {
            // A kind that cannot be made is passed over with a printed line rather than
            // GTEST_SKIP, which would end the test before the remaining kinds were looked at.
            std::printf("%s skipped: %s\n", name, why.c_str());
            continue;
        }
        Volume volume(c.kind);
        ASSERT_TRUE(volume.ok()) << name << ": " << volume.error();
        std::filesystem::create_directories(volume.root() / "Documents");
        const auto found = CardFileSystem::of(volume.root() / "Documents");
        EXPECT_EQ(found.fatFamily, c.fatFamily) << name << " read as " << found.name;
    }
}

// Reads the kernel's counter for the block device, in units of 512 bytes. It runs on from earlier
// writes, so callers take the difference of two readings. A file that cannot be opened gives 0.
std::uint64_t sectorsWritten(const std::string& device) {
    std::ifstream stat("/sys/block/" + std::filesystem::path(device).filename().string() + "/stat");
    std::uint64_t field = 0;
    std::uint64_t sectors = 0;
    for (int i = 0; i < 7 && (stat >> field); ++i) {
        sectors = field;  // the seventh field: sectors written
    }
    return sectors;
}

// The end of the movie's last top-level box: what the muxer wrote, whatever follows it.
std::uint64_t endOfBoxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t at = 0;
    for (;;) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(head), 8)) {
            return at;
        }
        std::uint64_t size = (std::uint64_t(head[0]) << 24) | (std::uint64_t(head[1]) << 16) |
                             (std::uint64_t(head[2]) << 8) | head[3];
        // A size of 1 means that the real size follows the type as 64 bits, which a large media
        // box needs.
        if (size == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) {
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = (size << 8) | head[i];
            }
        }
        // A box is at least its 8-byte header, so a smaller size cannot be stepped over; stopping
        // here also keeps the loop from standing still on a size of 0.
        if (size < 8 || head[4] == 0) {
            return at;  // zeros: no box starts here
        }
        at += size;
    }
}

struct ReservationCase {
    const char* name;
    std::optional<CardImage::Kind> kind;
    GstAssetWriterFactory::FileSettings reservation;
    bool grows;      // the file's size covers the segment while it is open
    bool allocates;  // its blocks do (fallocate keeping the size)
};

// Holds no state: every case builds its own volume and writer, so none sees files or counters left
// by another.
class SegmentReservationTest : public ::testing::TestWithParam<ReservationCase> {};

// Frames at 480p with audio, timed on a clock of the test's own, on the writer's real file.
TEST_P(SegmentReservationTest, RoomWhileOpenAndTheRealSizeOnceClosed) {
    const auto& c = GetParam();
    if (const auto why = cardUnavailable(c.kind); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Volume volume(c.kind);
    ASSERT_TRUE(volume.ok()) << volume.error();
    const auto folder = volume.root() / "Documents";
    std::filesystem::create_directories(folder);
    const auto file = folder / "100.000000-=-0.000000.mov";

    auto logger = std::make_shared<testing::RecordingLogWriter>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    // Declared before the writer, whose clock lambda refers to it. Frames are timed by this value
    // and not by real time, so the test can push them as fast as it likes.
    double now = 1000;
    auto writer =
        std::make_shared<VideoWriter>(logger, std::make_shared<DeviceConfig>("", false),
                                      std::make_shared<GstAssetWriterFactory>(
                                          logger, GstAssetWriterFactory::Registry{}, c.reservation),
                                      mainQueue, [&] { return now; });
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.frameRate = 15;
    config.isAudioEnabled = true;
    config.segmentLength = 20;
    // The room for the full 20 seconds at the configured bit rate. Only 45 frames at 15 per
    // second, 3 seconds, are recorded, so the finished movie should stay well below it.
    const auto expected = static_cast<std::uintmax_t>(config.bitRate() / 8 * config.segmentLength);
    // Read before the writer starts, so that every sector written for the segment is counted.
    const auto before = volume.card() ? sectorsWritten(volume.card()->device()) : 0;
    ASSERT_TRUE(writer->start(file, config));

    const int frames = 45;
    const auto image = std::make_shared<BgraImage>(640, 480);
    double audioClock = now;
    for (int i = 0; i < frames; ++i) {
        // The picture changes with the frame number and across its pixels, so the encoder has real
        // content to write.
        for (std::size_t p = 0; p < 640u * 480u; ++p) {
            image->data()[p * 4] = static_cast<std::uint8_t>(i * 5 + p % 199);
            image->data()[p * 4 + 1] = static_cast<std::uint8_t>(p % 251);
            image->data()[p * 4 + 3] = 255;
        }
        writer->writeVideo(image);
        // Audio is kept just ahead of the picture. A buffer of 1024 samples lasts about 23 ms and
        // a frame about 67 ms, so each frame brings two or three buffers.
        while (audioClock < now + 1.0 / 15) {
            std::vector<std::int16_t> tone(1024, static_cast<std::int16_t>(i * 100));
            writer->writeAudio(*SampleBuffer::audioOwning(std::move(tone), 1, 44100, audioClock));
            audioClock += 1024.0 / 44100;
        }
        now += 1.0 / 15;
    }
    // The writer's own thread gives the room as its first job: by the time the file holds
    // anything, it has been given.
    struct stat open {};
    // Waits up to 400 times 25 ms, 10 seconds, for the file to be non-empty. If it never is, the
    // last reading is what the checks below see.
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(::stat(file.c_str(), &open), 0);
        if (open.st_size > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (c.grows) {
        EXPECT_GE(static_cast<std::uintmax_t>(open.st_size), expected);
    } else {
        // Without growing, the size shows only what has been written so far, even where blocks for
        // the whole segment are already set aside.
        EXPECT_LT(static_cast<std::uintmax_t>(open.st_size), expected);
    }
    if (c.allocates) {
        // st_blocks counts units of 512 bytes whatever the file system's block size is, so it
        // shows room that st_size does not.
        EXPECT_GE(static_cast<std::uintmax_t>(open.st_blocks) * 512, expected);
    }

    std::optional<std::filesystem::path> finished;
    writer->stop([&](const std::filesystem::path& url) { finished = url; });
    // The writer was given this queue as its main queue, so the test drains it by hand while
    // waiting, for up to 20 seconds.
    for (int i = 0; i < 800 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue->drain();
    }
    ASSERT_EQ(finished, file);
    const auto size = std::filesystem::file_size(file);
    // Any bytes after the last box would make the file longer than its boxes.
    EXPECT_EQ(size, endOfBoxes(file)) << "what follows the movie was not trimmed";
    EXPECT_LT(size, expected);
    struct stat closed {};
    ASSERT_EQ(::stat(file.c_str(), &closed), 0);
    // Trimming the size alone is not enough: the blocks must be released as well. The spare 1 MiB
    // leaves space for the volume's allocation units.
    EXPECT_LE(static_cast<std::uintmax_t>(closed.st_blocks) * 512, size + (1u << 20))
        << "the room beyond the movie went back to the volume";
    const auto decoded = testing::decodeLumaFrames(file);
    EXPECT_EQ(decoded.size(), static_cast<std::size_t>(frames));
    EXPECT_TRUE(testing::inspectMovie(file).playable);
    if (volume.card() && !c.grows) {
        // A card is written once for the movie: no zeros first.
        ASSERT_TRUE(volume.card()->unmount());
        const double written =
            static_cast<double>(sectorsWritten(volume.card()->device()) - before) * 512;
        std::printf("%s: %.0f bytes to the device for %ju of movie\n", c.name, written,
                    static_cast<std::uintmax_t>(size));
        // A fifth of the movie plus 512 KiB is allowed for the file system's own records. A movie
        // of 1000000 bytes may cost up to 1724288, far less than zeros for the whole reserved
        // segment would add.
        EXPECT_LT(written, static_cast<double>(size) * 1.2 + 512 * 1024);
    }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Volumes, SegmentReservationTest,
    ::testing::Values(
        // exFAT through FUSE has no fallocate and fills a grown file with zeros: as it comes,
        // the segment is written once and not grown.
        ReservationCase{"exfat", CardImage::Kind::exfat, {}, false, false},
        ReservationCase{"exfat_grown", CardImage::Kind::exfat, {false, true}, true, false},
        // fallocate keeping the size, where the volume has it.
        ReservationCase{"fallocated", std::nullopt, {true, false}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A card that stops taking writes (its driver stopped, as a card pausing for its garbage
// collection holds every write): the writer holds what the muxer gives it up to its backlog,
// then refuses frames before they are encoded, counts them and says so; once the card takes
// writes again the segment goes on and completes, holding every frame it did not refuse.
TEST(SegmentBacklogTest, ACardThatStopsTakingWritesCostsFramesThatAreCountedAndSaid) {
    if (const auto why = CardImage::unavailable(CardImage::Kind::exfat); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Volume volume(CardImage::Kind::exfat);
    ASSERT_TRUE(volume.ok()) << volume.error();
    const auto folder = volume.root() / "Documents";
    std::filesystem::create_directories(folder);
    const auto file = folder / "100.000000-=-0.000000.mov";
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    double now = 1000;
    GstAssetWriterFactory::FileSettings files;
    // A small backlog, 128 KiB, fills after few frames once the card stops, which keeps the test
    // short.
    files.backlogBytes = 128 * 1024;
    auto writer = std::make_shared<VideoWriter>(
        logger, std::make_shared<DeviceConfig>("", false),
        std::make_shared<GstAssetWriterFactory>(logger, GstAssetWriterFactory::Registry{}, files),
        mainQueue, [&] { return now; });
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.compression = VideoCompression::high;
    config.frameRate = 15;
    config.isAudioEnabled = false;
    config.segmentLength = 60;
    ASSERT_TRUE(writer->start(file, config));
    // The first logged message that contains the text, or an empty string if there is none. The
    // log is the only place where this test learns of dropped frames.
    const auto said = [&](const std::string& part) {
        for (const auto& line : logger->lines()) {
            if (line.message.find(part) != std::string::npos) {
                return line.message;
            }
        }
        return std::string();
    };
    const auto image = std::make_shared<BgraImage>(640, 480);
    int pushed = 0;
    // Gives one frame and moves the clock on by a fifteenth of a second. Every frame offered is
    // counted, refused or not, so that the decoded frames can be reckoned up at the end.
    const auto push = [&] {
        for (std::size_t p = 0; p < 640u * 480u; ++p) {
            image->data()[p * 4] = static_cast<std::uint8_t>(pushed * 7 + p % 233);
            image->data()[p * 4 + 1] = static_cast<std::uint8_t>((p * 13 + pushed) % 251);
            image->data()[p * 4 + 3] = 255;
        }
        writer->writeVideo(image);
        now += 1.0 / 15;
        ++pushed;
    };
    // One second of video is given while the card still works, so the segment is under way before
    // writes stall.
    for (int i = 0; i < 15; ++i) {
        push();
    }
    const pid_t driver = volume.card()->fusePid();
    ASSERT_GT(driver, 0);
    ASSERT_EQ(::kill(driver, SIGSTOP), 0);
    // Wakes the driver if an assertion returns early. It is declared after the volume and the
    // writer and so is destroyed first; otherwise their cleanup could wait on a file system whose
    // driver is stopped. A second SIGCONT to a running driver does no harm.
    struct Resume {
        pid_t driver;
        ~Resume() { ::kill(driver, SIGCONT); }
    } resume{driver};
    // Frames are offered until the log reports the first drop, at most 900 of them. The short
    // pause gives the writer's thread time to encode and fill the backlog.
    for (int i = 0; i < 900 && said("are dropped until it catches up").empty(); ++i) {
        push();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(said("are dropped until it catches up"), "") << "the backlog never filled";
    ::kill(driver, SIGCONT);
    // Thirty more frames at a slower pace, so the recording goes on while the backlog drains.
    for (int i = 0; i < 30; ++i) {
        push();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::optional<std::filesystem::path> finished;
    writer->stop([&](const std::filesystem::path& url) { finished = url; });
    for (int i = 0; i < 1200 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue->drain();
    }
    ASSERT_EQ(finished, file);
    const auto summary = said("dropped while the volume was behind");
    ASSERT_NE(summary, "");
    // The count is the number after the first colon and space of the summary; stoi stops at the
    // first character that is not a digit.
    const auto counted = std::stoi(summary.substr(summary.find(": ") + 2));
    EXPECT_GT(counted, 0) << summary;
    // At least the frames from before the stall must have been kept, so the count stays below the
    // number given.
    EXPECT_LT(counted, pushed) << summary;
    // Each frame is either in the movie or in the count. With 245 given and 60 counted, exactly
    // 185 must decode: a lost frame that was not reported fails this, and so does one reported but
    // kept.
    EXPECT_EQ(testing::decodeLumaFrames(file).size(), static_cast<std::size_t>(pushed - counted))
        << summary << "; " << pushed << " given";
}

// A grown segment leaves zeros behind its movie data when its writer dies; the other cases end
// near the last bytes written.
struct KillCase {
    const char* name;
    std::optional<CardImage::Kind> kind;
    bool grown;
};

class KilledSegmentTest : public ::testing::TestWithParam<KillCase> {};

// The writer is killed after a few seconds; the repair at the next start measures what plays
// and names the file for it, a tail of reserved zeros or not.
TEST_P(KilledSegmentTest, TheRepairKeepsItUpToItsLastSecond) {
    const auto& c = GetParam();
    if (const auto why = cardUnavailable(c.kind); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Volume volume(c.kind);
    ASSERT_TRUE(volume.ok()) << volume.error();
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    auto storage = std::make_shared<DeviceStorageProvider>(volume.root() / "Documents", logger);
    const auto file = storage->tempRecordsDirectory() / "100.000000-=-0.000000.mov";

    // The helper prints the seconds it has written so far, and the pipe carries its standard
    // output here.
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string helper = TROVIX_WRITE_UNTIL_KILLED;
    const std::string path = file.string();
    std::string grow = "grow";
    // Without growing, the third entry is already the null pointer that ends the argument list, so
    // the helper sees only the path.
    char* arguments[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(path.c_str()),
                         c.grown ? grow.data() : nullptr, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, helper.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end: only then does reading meet the end of
    // the stream, rather than block, if the helper exits early.
    close(output[1]);
    FILE* lines = fdopen(output[0], "r");
    double written = 0;
    // Stops at the first report of 3 seconds or more, or when the output ends. The last value read
    // is what the repaired duration is measured against.
    while (written < 3.0 && std::fscanf(lines, "%lf", &written) == 1) {
    }
    // SIGKILL cannot be caught, so the helper gets no chance to finish or trim its file.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the process is really gone, so nothing writes to the file while it is examined,
    // and no zombie is left.
    waitpid(child, &status, 0);
    std::fclose(lines);
    // Checked only after the child and the pipe are cleaned up, as a failed assertion leaves the
    // test at once.
    ASSERT_GE(written, 3.0) << "the helper stopped early";

    const auto size = std::filesystem::file_size(file);
    if (c.grown) {
        // Proves that the case tests what it is meant to: over 1 MiB must follow the last box
        // before the repair runs.
        EXPECT_GT(size, endOfBoxes(file) + (1u << 20)) << "no tail of reserved zeros to repair";
    }
    // Making the manager is enough to run the repair: its list of temporary records is read
    // straight afterwards.
    RecordsManager manager(storage, std::make_shared<GstMovieDurationReader>(),
                           std::make_shared<testing::FixedWallClock>(), logger);
    ASSERT_EQ(manager.tempRecords().size(), 1u);
    const auto& repaired = manager.tempRecords()[0];
    // Up to a second before the kill may be lost, and a little more than the last report may have
    // been written by then: a report of 3.0 allows 2.0 to 3.2 seconds.
    EXPECT_GE(repaired.duration, written - 1.0);
    EXPECT_LE(repaired.duration, written + 0.2);
    // The repaired record carries its measured duration in a new name, so the old one must be
    // gone.
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto movie = testing::inspectMovie(repaired.file);
    EXPECT_TRUE(movie.playable);
    EXPECT_EQ(movie.videos.size(), 1u);
    // Decoding shows that the kept seconds hold real pictures and not just a duration in the
    // header: for 3.0 seconds written, at least (3.0 - 1.0) * 15 = 30 frames.
    EXPECT_GE(testing::decodeLumaFrames(repaired.file).size(),
              static_cast<std::size_t>((written - 1.0) * 15));
}

INSTANTIATE_TEST_SUITE_P(Volumes, KilledSegmentTest,
                         ::testing::Values(KillCase{"disk", std::nullopt, false},
                                           KillCase{"exfat", CardImage::Kind::exfat, false},
                                           KillCase{"exfat_grown", CardImage::Kind::exfat, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trovix
