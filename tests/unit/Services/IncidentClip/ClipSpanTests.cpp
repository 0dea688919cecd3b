#include <gtest/gtest.h>

#include <fstream>

#include "FixedWallClock.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/IncidentClip/ClipSpan.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using State = IncidentSegment::State;

// The segments hold only the text "movie", so there is no length to read from them; their 20 s is
// given in the file name.
class NoDurations final : public IMovieDurationReader {
public:
    double durationSeconds(const std::filesystem::path&) const override { return 0; }
};

// Makes no clip, only copies each request in order, so a test can count the requests and compare
// their contents after the call.
class ClipRequests final : public IIncidentClips {
public:
    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override {
        asked.push_back({incident, segments});
    }
    std::vector<std::pair<Incident, std::vector<Record>>> asked;
};

// Segments of 20 s from t = 1000 to 1120; the incident at 1065 kept the two of 1040 and 1060,
// the others are in the loop (the one of 1020 deleted where a case says so).
struct World {
    explicit World(bool without1020) {
        for (int start = 1000; start < 1120; start += 20) {
            const bool kept = start == 1040 || start == 1060;
            if (without1020 && start == 1020) {
                continue;
            }
            const auto folder =
                kept ? storage->recordsDirectory() : storage->tempRecordsDirectory();
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the manager is made below.
            std::ofstream(folder / name(start)) << "movie";
        }
        records = std::make_shared<RecordsManager>(storage, std::make_shared<NoDurations>(),
                                                   std::make_shared<testing::FixedWallClock>(2000),
                                                   logger);
        Incident incident;
        incident.id = Incident::idFor(Date{1065});
        incident.moment = Date{1065};
        incident.segments = {{name(1040), State::kept}, {name(1060), State::kept}};
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(records->keepIncident(incident));
    }
    // The cast is needed: braces refuse to narrow a non-constant int to double.
    static std::string name(int start) { return Record::fileName(Date{double(start)}, 20); }

    // Members are initialized in this order, and storage uses both home and logger, so it must
    // stay below them.
    testing::TemporaryDirectory home;
    std::shared_ptr<testing::RecordingLogWriter> logger =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<DeviceStorageProvider> storage =
        std::make_shared<DeviceStorageProvider>(home.path() / "Documents", logger);
    std::shared_ptr<RecordsManager> records;
    ClipRequests clips;
};

// A new span is stored with the incident and its clip asked for again from the segments it
// needs: those still in the loop are saved and named by the incident, those gone are said.
TEST(ClipSpanTest, ANewSpanKeepsTheSegmentsItNeedsThatAreThereAndSaysWhatIsGone) {
    struct Case {
        const char* what;
        int before;
        int after;
        bool without1020;
        std::vector<int> kept;  // the incident's segments after the change
        int storedBefore;
        int storedAfter;
        bool shortBefore;
        bool shortAfter;
    };
    // The span runs from 1065 - before to 1065 + after. With 30 and 30 it is 1035 to 1095, which
    // reaches into the segments of 1020 and 1080. With 1 and 500 the stored values become 5 and
    // 120, so 1060 to 1185: the recording ends at 1120, hence short after, and 1040 stays although
    // it ends where the span begins.
    const Case cases[] = {
        {"within what is kept", 20, 10, false, {1040, 1060}, 20, 10, false, false},
        {"into the loop both ways", 30, 30, false, {1020, 1040, 1060, 1080}, 30, 30, false, false},
        {"past the recording",
         120,
         120,
         false,
         {1000, 1020, 1040, 1060, 1080, 1100},
         120,
         120,
         true,
         true},
        {"over a deleted segment", 40, 5, true, {1040, 1060}, 40, 5, true, false},
        {"shorter than the least", 1, 500, false, {1040, 1060, 1080, 1100}, 5, 120, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(c.without1020);
        const std::string id = Incident::idFor(Date{1065});
        const auto change = changeClipSpan(*world.records, world.clips, id, c.before, c.after);
        EXPECT_TRUE(change.remade);
        EXPECT_EQ(change.shortBefore, c.shortBefore);
        EXPECT_EQ(change.shortAfter, c.shortAfter);
        ASSERT_EQ(world.records->incidents().size(), 1u);
        const Incident incident = world.records->incidents()[0];
        EXPECT_EQ(incident.secondsBefore, c.storedBefore);
        EXPECT_EQ(incident.secondsAfter, c.storedAfter);
        std::vector<IncidentSegment> expected;
        std::vector<std::filesystem::path> files;
        for (const int start : c.kept) {
            expected.push_back({World::name(start), State::kept});
            files.push_back(world.storage->recordsDirectory() / World::name(start));
            EXPECT_TRUE(std::filesystem::exists(files.back())) << start << " saved";
        }
        EXPECT_EQ(incident.segments, expected);
        ASSERT_EQ(world.clips.asked.size(), 1u);
        // The incident was read back after the change, so equality covers its segments as well as
        // its seconds.
        EXPECT_EQ(world.clips.asked[0].first, incident) << "made with the stored span";
        std::vector<std::filesystem::path> asked;
        for (const Record& record : world.clips.asked[0].second) {
            asked.push_back(record.file);
        }
        EXPECT_EQ(asked, files);
    }
}

TEST(ClipSpanTest, AnUnknownIncidentChangesNothing) {
    World world(false);
    const auto before = world.records->incidents();
    const auto change = changeClipSpan(*world.records, world.clips, "1.5", 60, 60);
    EXPECT_FALSE(change.remade);
    EXPECT_TRUE(world.clips.asked.empty());
    EXPECT_EQ(world.records->incidents(), before);
    // The loop still holds 1000, 1020, 1080 and 1100.
    EXPECT_EQ(world.records->tempRecords().size(), 4u) << "nothing saved";
}

}  // namespace
}  // namespace trovix
