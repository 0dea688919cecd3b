// The free-space rule on volumes of every size: real segment files in a temporary folder, the
// volume they are on played by a fake that says its free space from its size, what other
// programs hold and the files really there.
#include <gtest/gtest.h>

#include <optional>

#include "Engine/SegmentLoop.h"
#include "RecorderFakes.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/Settings/RecordingSettingRanges.h"

namespace trovix {
namespace {

using namespace trovix::testing;

constexpr std::int64_t MiB = 1 << 20;

// A volume of `total` bytes on which other programs hold `others`; free is what is left beside
// the files under `folder` (their sizes as they are now).
class FakeVolume final : public IVolumeSpace {
public:
    explicit FakeVolume(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::optional<std::int64_t> totalSpace(const std::filesystem::path&) const override {
        return total;
    }
    std::optional<std::int64_t> freeSpace(const std::filesystem::path&) const override {
        return std::max<std::int64_t>(0, total - others - ours());
    }
    std::int64_t ours() const {
        std::int64_t sum = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, error)) {
            if (entry.is_regular_file(error)) {
                sum += static_cast<std::int64_t>(entry.file_size(error));
            }
        }
        return sum;
    }
    // Other programs take all but `free` bytes.
    void fillLeaving(std::int64_t free) { others = total - ours() - free; }

    std::int64_t total = 0;
    std::int64_t others = 0;

private:
    std::filesystem::path folder_;
};

class SegmentLoopRoomTest : public SettingsFixture {
protected:
    void SetUp() override {
        settings_->setVideoResolution(VideoResolution::_1080p);
        settings_->setSegmentLength(2);
        const VideoConfiguration video = settings_->videoConfiguration();
        segment_ = static_cast<std::int64_t>((static_cast<double>(video.bitRate()) + 64000) / 8.0 *
                                             video.segmentLength);
    }
    // The loop's segments as files of a segment's size, oldest first by name; listed newest
    // first as the records manager lists them.
    void makeLoop(int count) {
        records_->temp.clear();
        for (int index = 1; index <= count; ++index) {
            const auto file =
                provider_->tempRecordsDirectory() / Record::fileName(Date{double(index)}, 2);
            writeFileOfSize(file, static_cast<std::uintmax_t>(segment_));
            records_->temp.insert(records_->temp.begin(), Record{file, Date{double(index)}, 2});
        }
    }

    TemporaryDirectory home_;
    std::shared_ptr<FakeVolume> volume_ = std::make_shared<FakeVolume>(home_.path());
    std::shared_ptr<DeviceStorageProvider> provider_ =
        std::make_shared<DeviceStorageProvider>(home_.path() / "Documents", logger_, volume_);
    std::shared_ptr<FakeRecordsManager> records_ = std::make_shared<FakeRecordsManager>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    SegmentLoop loop_{
        {records_, provider_, settings_, std::make_shared<FakeAnalytics>(), logger_, nullptr},
        [](Date, Date) { return std::vector<TrackPoint>{}; }};
    std::int64_t segment_ = 0;  // bytes of one 2-s segment at 1080p
};

// The space that must be free before a segment starts, by what is written meanwhile: the log,
// the rest of the open segment and the next one.
TEST_F(SegmentLoopRoomTest, TheRoomWantedCountsTheOpenSegmentTheLogAndTheNext) {
    const std::int64_t base =
        IDeviceStorageProvider::kMinimumFreeSpace + SegmentLoop::kLogAllowance;
    const auto open = provider_->tempRecordsDirectory() / "open.mov";
    struct Case {
        const char* name;
        std::optional<std::int64_t> openWritten;  // none: nothing open
        std::int64_t expected;
    };
    const Case cases[] = {
        {"nothing open: the next segment", std::nullopt, base + segment_},
        {"an open segment just begun", 0, base + 2 * segment_},
        {"an open segment a quarter written", segment_ / 4, base + 2 * segment_ - segment_ / 4},
        {"an open segment past its size (frames late)", 2 * segment_, base + segment_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(open);
        SegmentLoop::Ahead ahead;
        if (c.openWritten) {
            writeFileOfSize(open, static_cast<std::uintmax_t>(*c.openWritten));
            ahead.openSegment = open;
        }
        EXPECT_EQ(loop_.roomWanted(ahead), c.expected);
    }
}

TEST_F(SegmentLoopRoomTest, AVolumeFilledByOthersKeepsItsLoopWholeWhateverItsSize) {
    using Room = SegmentLoop::Room;
    const std::int64_t minimum = IDeviceStorageProvider::kMinimumFreeSpace;
    const std::int64_t wanted = minimum + SegmentLoop::kLogAllowance + segment_;
    struct Case {
        const char* name;
        std::int64_t total;
        int loop;                                 // segments in it
        std::function<std::int64_t()> leave;      // free bytes left by others
        std::optional<std::int64_t> openWritten;  // bytes of the open segment; none: stopped
        bool resuming;
        bool othersTakeWhatIsFreed;  // another program still writing
        int deleted;                 // oldest first
        Room room;
    };
    const Case cases[] = {
        {"60 MiB filled to full, loop of 5: all 5 are less than the room wanted", 60 * MiB, 5,
         [] { return 0; }, std::nullopt, true, false, 0, Room::full},
        {"60 MiB filled to full while recording: none given either", 60 * MiB, 5, [] { return 0; },
         0, false, false, 0, Room::full},
        {"8 GiB filled to full, loop of 20: the oldest go until the next fits", 8192 * MiB, 20,
         [] { return 0; }, std::nullopt, true, false,
         static_cast<int>((wanted + segment_ - 1) / segment_), Room::enough},
        {"the open segment's rest counted: one more is given than for the next alone", 60 * MiB, 5,
         [&] { return wanted - segment_ / 2; }, segment_ / 4, false, false,
         // Half a segment short for the next, three quarters for the open one's rest.
         2, Room::enough},
        {"just the room wanted: nothing given", 60 * MiB, 5, [&] { return wanted; }, std::nullopt,
         false, false, 0, Room::enough},
        {"another program takes what is deleted: one given, the rest kept", 8192 * MiB, 20,
         [] { return 0; }, std::nullopt, true, true, 1, Room::full},
        {"a loop of one, the segment just finished: never given", 60 * MiB, 1, [] { return 0; },
         std::nullopt, false, false, 0, Room::full},
        {"over the minimum, under a segment: a running recording goes on", 60 * MiB, 1,
         [&] { return minimum + segment_ / 2; }, 0, false, false, 0, Room::enough},
        {"over the minimum, under a segment: a waiting one waits for a whole segment", 60 * MiB, 1,
         [&] { return minimum + segment_ / 2; }, std::nullopt, true, false, 0, Room::full},
        {"room back after a fill: resumes, nothing given", 60 * MiB, 5, [] { return 40 * MiB; },
         std::nullopt, true, false, 0, Room::enough},
    };
    const auto open = provider_->tempRecordsDirectory() / "open.mov";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(open);
        makeLoop(c.loop);
        const auto listed = records_->temp;  // newest first
        SegmentLoop::Ahead ahead{std::nullopt, c.resuming};
        if (c.openWritten) {
            writeFileOfSize(open, static_cast<std::uintmax_t>(*c.openWritten));
            ahead.openSegment = open;
        }
        volume_->total = c.total;
        volume_->fillLeaving(c.leave());
        records_->deleted.clear();
        records_->onDelete = [&] {
            const auto file = records_->deleted.back();
            const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
            std::filesystem::remove(file);
            if (c.othersTakeWhatIsFreed) {
                volume_->others += size;
            }
        };

        EXPECT_EQ(loop_.makeRoomForNextSegment(ahead), c.room);
        EXPECT_EQ(loop_.makeRoomForNextSegment(ahead), c.room) << "the same at the next check";

        std::vector<std::filesystem::path> oldestFirst;
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            oldestFirst.push_back(it->file);
        }
        ASSERT_LE(std::size_t(c.deleted), oldestFirst.size());
        EXPECT_EQ(records_->deleted, std::vector<std::filesystem::path>(
                                         oldestFirst.begin(), oldestFirst.begin() + c.deleted));
        for (std::size_t index = std::size_t(c.deleted); index < oldestFirst.size(); ++index) {
            EXPECT_TRUE(std::filesystem::exists(oldestFirst[index])) << oldestFirst[index];
        }
        EXPECT_TRUE(std::filesystem::exists(listed.front().file)) << "the newest stays";
        if (c.room == Room::enough && c.deleted > 0) {
            EXPECT_GE(*provider_->freeSpace(), loop_.roomWanted(ahead)) << "given until it fits";
        }
        for (const auto& record : listed) {
            std::filesystem::remove(record.file);
        }
    }
}

// "As much as fits": no count trims the loop; it grows until the room wanted is all that is
// free, then gives its oldest segment for each new one.
TEST_F(SegmentLoopRoomTest, ALoopOfAsMuchAsFitsIsTrimmedByTheVolumeAlone) {
    settings_->setSegmentsInLoop(SegmentsInLoopRange::asMuchAsFits);
    makeLoop(40);
    loop_.trim();
    EXPECT_TRUE(records_->trims.empty()) << "no count";
    EXPECT_EQ(records_->temp.size(), 40u);

    volume_->total = 60 * MiB;
    const SegmentLoop::Ahead recording{std::nullopt, false};
    volume_->fillLeaving(loop_.roomWanted(recording) - segment_ / 2);
    const auto oldest = records_->temp.back().file;
    records_->onDelete = [&] { std::filesystem::remove(records_->deleted.back()); };
    EXPECT_EQ(loop_.makeRoomForNextSegment(recording), SegmentLoop::Room::enough);
    EXPECT_EQ(records_->deleted, std::vector<std::filesystem::path>{oldest});
    EXPECT_EQ(records_->temp.size(), 39u);

    settings_->setSegmentsInLoop(20);
    loop_.trim();
    EXPECT_EQ(records_->trims, std::vector<std::size_t>{20}) << "a count trims again";
}

}  // namespace
}  // namespace trovix
