/*
 * Runs RecordsManager against real files in a temporary folder, with a fixed clock and a fake
 * duration reader in place of real movies. Segments are files whose names hold start and duration;
 * a test puts them on disk, makes a manager that loads them, then compares its lists with what the
 * folders hold. A duration of 0 in a name stands for a segment not yet finished, which loading or
 * registering has to settle. Making a second manager over the same folders plays the part of a
 * restart. The GpxTrack tests at the end cover the track files that travel with segments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "FixedWallClock.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Durations by file name; anything else measures 0.
class FakeDurations final : public IMovieDurationReader {
public:
    // Keyed by the name a file has when it is measured. For a cut-off segment that is the name
    // with duration 0, not the one it gets afterwards. The manager shares this object, so entries
    // added after it was made still count.
    std::map<std::string, double> byName;
    double durationSeconds(const std::filesystem::path& file) const override {
        const auto found = byName.find(file.filename().string());
        return found != byName.end() ? found->second : 0;
    }
};

// Gives each test its own home folder, with one folder for the loop's segments and one for saved
// ones. No manager is made here: a test first lays out the files, because loading happens when the
// manager is made.
class RecordsManagerTest : public ::testing::Test {
protected:
    RecordsManagerTest() {
        // Set in the body rather than in an initializer because it needs home_ and logger_, which
        // are complete by then.
        storage_ = std::make_shared<DeviceStorageProvider>(home_.path() / "Documents", logger_);
    }

    std::filesystem::path temp(const std::string& name) const {
        return storage_->tempRecordsDirectory() / name;
    }
    std::filesystem::path saved(const std::string& name) const {
        return storage_->recordsDirectory() / name;
    }
    // The content is no real movie; durations come from the name or from FakeDurations. The stream
    // is a temporary, so the file is closed when the statement ends.
    static void touch(const std::filesystem::path& file) { std::ofstream(file) << "movie"; }

    // Each call loads the folders afresh, while storage, durations and clock stay shared between
    // the managers of one test.
    std::unique_ptr<RecordsManager> make() {
        return std::make_unique<RecordsManager>(storage_, durations_, clock_);
    }
    static std::vector<std::string> names(const std::vector<Record>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) {
            result.push_back(record.file.filename().string());
        }
        return result;
    }

    // Declared first and therefore destroyed last, after the objects that work inside the folder.
    testing::TemporaryDirectory home_;
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<DeviceStorageProvider> storage_;
    std::shared_ptr<FakeDurations> durations_ = std::make_shared<FakeDurations>();
    // Shows in names as 1000.500000, the start given to a segment begun now.
    std::shared_ptr<testing::FixedWallClock> clock_ =
        std::make_shared<testing::FixedWallClock>(1000.5);
};

TEST_F(RecordsManagerTest, LoadingSortsNewestFirstAndRepairsUnmeasuredSegments) {
    // No duration is entered for the two 60-second segments, so the fake would measure 0 for them.
    // They still stay in the list with 60: a duration in the name other than 0 is kept.
    touch(temp("10.000000-=-60.000000.mov"));
    touch(temp("30.000000-=-60.000000.mov"));
    touch(temp("20.000000-=-0.000000.mov"));  // cut off: the movie says 42.5 s
    touch(temp("25.000000-=-0.000000.mov"));  // cut off and empty
    touch(temp("notes.txt"));
    touch(saved("5.000000-=-30.000000.mov"));
    durations_->byName["20.000000-=-0.000000.mov"] = 42.5;

    auto manager = make();
    EXPECT_EQ(names(manager->tempRecords()),
              (std::vector<std::string>{"30.000000-=-60.000000.mov", "20.000000-=-42.500000.mov",
                                        "10.000000-=-60.000000.mov"}));
    // The repaired duration has to reach the record in the list as well as the file's name.
    EXPECT_EQ(manager->tempRecords()[1].duration, 42.5);
    EXPECT_TRUE(std::filesystem::exists(temp("20.000000-=-42.500000.mov")));
    EXPECT_FALSE(std::filesystem::exists(temp("20.000000-=-0.000000.mov")));
    EXPECT_FALSE(std::filesystem::exists(temp("25.000000-=-0.000000.mov")));
    EXPECT_TRUE(std::filesystem::exists(temp("notes.txt")));
    EXPECT_EQ(names(manager->records()), std::vector<std::string>{"5.000000-=-30.000000.mov"});
}

// A time-lapse cut off by a power cut: the mark made at its start says how much of the road a
// second of it shows, and it is named for the road, its mark going with it.
TEST_F(RecordsManagerTest, ACutOffTimeLapseIsNamedForTheRoadItShows) {
    // The movie plays 0.9 s in each case. At a speed-up of 30 it covers 0.9 * 30 = 27 s of road; a
    // speed-up of 0 must not turn the length into 0, so the 0.9 stays.
    const struct {
        const char* what;
        bool timeLapse;
        double speedUp;
        double named;
    } cases[] = {
        {"a time-lapse of 30 s of road a second", true, 30, 27},
        {"a time-lapse whose mark says no speed-up", true, 0, 0.9},
        {"a full-rate segment", false, 0, 0.9},
    };
    // The folder is not emptied between cases, so each one gets a start of its own: 100, 1100,
    // 2100.
    double start = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cutOff = temp(Record::fileName(Date{start}, 0));
        touch(cutOff);
        durations_->byName[cutOff.filename().string()] = 0.9;
        if (c.timeLapse) {
            // Written beside the provisional name, as the mark has to be found there before the
            // segment is renamed.
            ASSERT_TRUE(GpxTrack::write(GpxTrack::fileFor(cutOff), {}, {}, true, c.speedUp));
        }
        auto manager = make();
        // Segments of earlier cases are loaded too, so this one is looked up by its start. Its
        // name cannot be used, as the repair has changed it.
        const auto found =
            std::find_if(manager->tempRecords().begin(), manager->tempRecords().end(),
                         [&](const Record& record) {
                             return record.start.timeIntervalSinceReferenceDate == start;
                         });
        ASSERT_NE(found, manager->tempRecords().end());
        EXPECT_NEAR(found->duration, c.named, 1e-6);
        EXPECT_FALSE(std::filesystem::exists(GpxTrack::fileFor(cutOff)));
        // The full-rate segment had no track, and the repair must not make one for it.
        EXPECT_EQ(std::filesystem::exists(GpxTrack::fileFor(found->file)), c.timeLapse);
        if (c.timeLapse) {
            EXPECT_TRUE(GpxTrack::marks(GpxTrack::fileFor(found->file)).timeLapse);
        }
        start += 1000;
    }
}

TEST_F(RecordsManagerTest, NewSegmentIsNamedNowAndRenamedWithItsDuration) {
    auto manager = make();
    const auto url = manager->makeTempRecordURL();
    // Only the name is handed out. The file comes from the writer, here from touch, and the 0
    // holds the place of the duration until addTempRecord knows it.
    EXPECT_EQ(url, temp("1000.500000-=-0.000000.mov"));
    touch(url);
    EXPECT_TRUE(manager->addTempRecord(url, 300.25));
    ASSERT_EQ(manager->tempRecords().size(), 1u);
    EXPECT_EQ(manager->tempRecords()[0].file, temp("1000.500000-=-300.250000.mov"));
    EXPECT_TRUE(std::filesystem::exists(temp("1000.500000-=-300.250000.mov")));
    EXPECT_FALSE(std::filesystem::exists(url));

    touch(temp("not-a-segment.mov"));
    // The name cannot be read as a start and a duration, so registering fails and neither the list
    // nor the file changes.
    EXPECT_FALSE(manager->addTempRecord(temp("not-a-segment.mov"), 5.0));
    EXPECT_EQ(manager->tempRecords().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(temp("not-a-segment.mov"))) << "not ours: left alone";
}

// The writer deletes a segment that received no picture: it is never registered and takes no
// place in the loop.
TEST_F(RecordsManagerTest, SegmentThatIsNotThereIsNotRegistered) {
    touch(temp("10.000000-=-60.000000.mov"));
    durations_->byName["10.000000-=-60.000000.mov"] = 60;
    auto manager = make();
    // No file was made under this name. The duration of 0.02 s passed along must not be enough to
    // register it.
    EXPECT_FALSE(manager->addTempRecord(temp("100.000000-=-0.000000.mov"), 0.02));
    EXPECT_EQ(names(manager->tempRecords()),
              (std::vector<std::string>{"10.000000-=-60.000000.mov"}));
}

// A segment whose writer failed (a full disk) is named with what its movie plays, a
// time-lapse's seconds counted as the road's; one that plays nothing is deleted with its track.
TEST_F(RecordsManagerTest, ADamagedSegmentIsNamedWithWhatItPlaysOrDeleted) {
    // The expected names follow from playing time times speed-up: 1.25 * 1 = 1.25 and 0.5 * 30 =
    // 15. The third movie plays nothing, so there is no name to expect.
    const struct {
        const char* name;
        double plays;
        double speedUp;
        const char* registered;  // none: deleted
    } cases[] = {
        {"100.000000-=-0.000000.mov", 1.25, 1, "100.000000-=-1.250000.mov"},
        {"200.000000-=-0.000000.mov", 0.5, 30, "200.000000-=-15.000000.mov"},
        {"300.000000-=-0.000000.mov", 0, 1, nullptr},
    };
    auto manager = make();
    for (const auto& c : cases) {
        touch(temp(c.name));
        std::ofstream(GpxTrack::fileFor(temp(c.name))) << "<gpx/>";
        // Without an entry the fake measures 0, which is how the movie that plays nothing is set
        // up.
        if (c.plays > 0) {
            durations_->byName[c.name] = c.plays;
        }
        EXPECT_EQ(manager->addDamagedTempRecord(temp(c.name), c.speedUp), c.registered != nullptr)
            << c.name;
        if (c.registered) {
            // The segment just registered stands at the front of the list.
            EXPECT_EQ(names(manager->tempRecords()).front(), c.registered);
        } else {
            EXPECT_FALSE(std::filesystem::exists(temp(c.name)));
            EXPECT_FALSE(std::filesystem::exists(GpxTrack::fileFor(temp(c.name))));
        }
    }
    // Two of the three segments are left; the deleted one takes no place.
    EXPECT_EQ(manager->tempRecords().size(), 2u);
}

// The loop is a recording order: whatever the clock said when it started (a computer that
// boots with a stale time and is corrected later), the segment just finished is the newest.
TEST_F(RecordsManagerTest, JustFinishedSegmentIsTheNewestWhateverItsStart) {
    // Against existing starts of 10, 20 and 30 these are a start later than all, earlier than all,
    // in between, and equal to one of them. Sorting by start alone would put 5 last, and the trim
    // below would then delete the segment just recorded.
    for (const double start : {40.0, 5.0, 25.0, 20.0}) {
        for (const double existing : {10.0, 20.0, 30.0}) {
            touch(temp(Record::fileName(Date{existing}, 60)));
            durations_->byName[Record::fileName(Date{existing}, 60)] = 60;
        }
        auto manager = make();
        const auto file = temp(Record::fileName(Date{start}, 0));
        touch(file);
        durations_->byName[file.filename().string()] = 7;
        ASSERT_TRUE(manager->addTempRecord(file, 7.0));
        ASSERT_EQ(manager->tempRecords().size(), 4u);
        EXPECT_EQ(manager->tempRecords()[0].start.timeIntervalSinceReferenceDate, start);
        manager->trimTempRecords(1);
        EXPECT_TRUE(std::filesystem::exists(temp(Record::fileName(Date{start}, 7))))
            << "start " << start << ": the newest segment survives the trim";
        // Empties the folder for the next start, with the journal of the recording order that is
        // kept in it.
        std::filesystem::remove_all(storage_->tempRecordsDirectory());
        std::filesystem::create_directories(storage_->tempRecordsDirectory());
    }
}

// The clock was a day ahead for a while, then right again: the loop keeps the order the
// segments were recorded in after a restart too, so a trim deletes the oldest recorded, not the
// one with the smallest name. Segments the journal does not know (repaired after a crash, or
// from before it existed) take their place by start.
TEST_F(RecordsManagerTest, RecordedOrderSurvivesARestartWhateverTheNamesSay) {
    const double day = 86400;
    // Listed in the order of recording. By name alone, newest first, they would read 300 + day,
    // 200 + day, 500, 400, 100.
    const std::vector<double> recorded = {100, 200 + day, 300 + day, 400, 500};
    {
        // The inner scope ends this manager before the next is made, so only what is on disk
        // carries the order over.
        auto manager = make();
        for (const double start : recorded) {
            const auto file = temp(Record::fileName(Date{start}, 0));
            touch(file);
            ASSERT_TRUE(manager->addTempRecord(file, 60.0));
        }
    }
    // Put on disk without addTempRecord, so the journal has no entry for it. It is measured at 30
    // s and goes in front of 500 because of its start.
    const auto repaired = temp(Record::fileName(Date{600}, 0));  // cut off by a crash
    touch(repaired);
    durations_->byName[repaired.filename().string()] = 30;

    auto manager = make();
    std::vector<double> starts;
    for (const auto& record : manager->tempRecords()) {
        starts.push_back(record.start.timeIntervalSinceReferenceDate);
    }
    EXPECT_EQ(starts, (std::vector<double>{600, 500, 400, 300 + day, 200 + day, 100}));
    // Keeps 600, 500 and 400. Going by names would have kept the two future-dated segments and 600
    // instead, and deleted 400.
    manager->trimTempRecords(3);
    EXPECT_TRUE(std::filesystem::exists(temp(Record::fileName(Date{400}, 60))));
    EXPECT_FALSE(std::filesystem::exists(temp(Record::fileName(Date{300 + day}, 60))))
        << "the future-dated segments were recorded earlier: they go first";

    // A journal that is not a file of ours is ignored: the names' order is all there is.
    std::filesystem::remove(temp(LoopJournal::kFileName));
    // A folder under the journal's name cannot be read as one. The real journal is removed first
    // because the name has to be free.
    std::filesystem::create_directory(temp(LoopJournal::kFileName));
    touch(temp(Record::fileName(Date{50 + day}, 60)));
    EXPECT_EQ(make()->tempRecords().front().start.timeIntervalSinceReferenceDate, 50 + day);
}

// Folders, links and other files named like segments are never listed, repaired or deleted.
TEST_F(RecordsManagerTest, OnlyRegularFilesNamedExactlyLikeSegmentsAreTouched) {
    // The folder and the link below carry a duration of 0 and measure 0, just like an empty
    // segment that loading would delete. Taking either for a segment would cost its content.
    const auto folder = temp("1.000000-=-0.000000.mov");
    std::filesystem::create_directories(folder / "inside");
    touch(folder / "inside" / "keep.txt");
    const auto target = home_.path() / "elsewhere.mov";
    touch(target);
    std::filesystem::create_symlink(target, temp("2.000000-=-0.000000.mov"));
    touch(temp("3.000000-=-0.000000.txt"));
    // Has the separators and the extension of a segment, but its parts do not form a valid start
    // and duration.
    touch(temp("x-=-4-=-0.mov"));
    touch(temp("5.000000-=-60.000000.mov"));
    durations_->byName["5.000000-=-60.000000.mov"] = 60;

    auto manager = make();
    EXPECT_EQ(names(manager->tempRecords()),
              (std::vector<std::string>{"5.000000-=-60.000000.mov"}));
    // A limit of 0 deletes everything the manager counts as its own, so whatever still exists
    // afterwards was never listed.
    manager->trimTempRecords(0);
    EXPECT_TRUE(std::filesystem::exists(folder / "inside" / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(temp("2.000000-=-0.000000.mov")));
    EXPECT_TRUE(std::filesystem::exists(temp("3.000000-=-0.000000.txt")));
    EXPECT_TRUE(std::filesystem::exists(temp("x-=-4-=-0.mov")));
    EXPECT_FALSE(std::filesystem::exists(temp("5.000000-=-60.000000.mov")));
}

TEST_F(RecordsManagerTest, TrimKeepsTheNewestAndDeletesTheRest) {
    struct Case {
        std::size_t limit;
        std::size_t remaining;
    };
    // Five segments each time. A limit of 7 is above that and leaves all five, and 0 leaves none.
    for (const auto& c : std::vector<Case>{{3, 3}, {5, 5}, {7, 5}, {0, 0}}) {
        for (int start = 1; start <= 5; ++start) {
            touch(temp(Record::fileName(Date{start * 10.0}, 60)));
        }
        auto manager = make();
        manager->trimTempRecords(c.limit);
        EXPECT_EQ(manager->tempRecords().size(), c.remaining) << "limit " << c.limit;
        for (int start = 1; start <= 5; ++start) {
            // Counts how many segments are newer than this one. With three remaining, start 3 has
            // two newer ones (2 < 3) and is kept, while start 2 has three and is deleted.
            const bool kept = 5 - start < static_cast<int>(c.remaining);
            EXPECT_EQ(std::filesystem::exists(temp(Record::fileName(Date{start * 10.0}, 60))), kept)
                << "limit " << c.limit << " start " << start;
        }
        std::filesystem::remove_all(storage_->tempRecordsDirectory());
        std::filesystem::create_directories(storage_->tempRecordsDirectory());
    }
}

TEST_F(RecordsManagerTest, SaveMovesTheFileUnderTheSameName) {
    touch(temp("10.000000-=-60.000000.mov"));
    touch(temp("20.000000-=-60.000000.mov"));
    auto manager = make();
    // Newest first, so position 1 is the segment that starts at 10. It leaves the very list it was
    // taken from.
    const auto savedRecord = manager->save(manager->tempRecords()[1]);
    EXPECT_EQ(savedRecord.file, saved("10.000000-=-60.000000.mov"));
    EXPECT_TRUE(std::filesystem::exists(savedRecord.file));
    EXPECT_FALSE(std::filesystem::exists(temp("10.000000-=-60.000000.mov")));
    EXPECT_EQ(names(manager->tempRecords()), std::vector<std::string>{"20.000000-=-60.000000.mov"});
    EXPECT_EQ(names(manager->records()), std::vector<std::string>{"10.000000-=-60.000000.mov"});
    EXPECT_FALSE(manager->isTempRecord(savedRecord.file));
    EXPECT_TRUE(manager->isTempRecord(manager->tempRecords()[0].file));
}

TEST_F(RecordsManagerTest, DeleteAndIndexChooseTheListByFolder) {
    touch(temp("10.000000-=-60.000000.mov"));
    touch(temp("20.000000-=-60.000000.mov"));
    // The same name as a segment in the loop, so only the folder can tell which of the two is
    // meant.
    touch(saved("20.000000-=-60.000000.mov"));
    auto manager = make();

    const auto [list, position] = manager->index(temp("10.000000-=-60.000000.mov"));
    EXPECT_EQ(list, manager->tempRecords());
    EXPECT_EQ(position, 1u);
    // Zero is also the position of the first record, so this answer alone does not tell whether
    // the file is in the list.
    EXPECT_EQ(manager->index(saved("99.000000-=-1.000000.mov")).second, 0u) << "absent gives 0";
    // The folder written differently still counts as the temporary folder.
    EXPECT_TRUE(manager->isTempRecord(storage_->tempRecordsDirectory() / "." /
                                      "20.000000-=-60.000000.mov"));

    manager->deleteRecord(temp("20.000000-=-60.000000.mov"));
    EXPECT_EQ(names(manager->tempRecords()), std::vector<std::string>{"10.000000-=-60.000000.mov"});
    EXPECT_EQ(manager->records().size(), 1u) << "the saved list is untouched";
    EXPECT_FALSE(std::filesystem::exists(temp("20.000000-=-60.000000.mov")));
    EXPECT_TRUE(std::filesystem::exists(saved("20.000000-=-60.000000.mov")));

    // The twin in the temporary folder is already gone; this call has to reach the saved list and
    // leave the last loop segment alone.
    manager->deleteRecord(saved("20.000000-=-60.000000.mov"));
    EXPECT_TRUE(manager->records().empty());
    EXPECT_EQ(manager->tempRecords().size(), 1u);
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

// A segment's route goes where the segment goes: saved, trimmed, deleted; it is never listed.
TEST_F(RecordsManagerTest, ASegmentsTrackGoesWithIt) {
    // Newest first, to match the order of the manager's list. The variable hides the fixture's
    // names() inside this test.
    const std::vector<std::string> names{"30.000000-=-60.000000", "20.000000-=-60.000000",
                                         "10.000000-=-60.000000"};
    for (const auto& name : names) {
        touch(temp(name + ".mov"));
        touch(temp(name + ".gpx"));
    }
    auto manager = make();
    EXPECT_EQ(manager->tempRecords().size(), 3u) << "tracks are not segments";

    manager->save(manager->tempRecords()[0]);
    EXPECT_TRUE(std::filesystem::exists(saved(names[0] + ".gpx")));
    EXPECT_FALSE(std::filesystem::exists(temp(names[0] + ".gpx")));

    // After the save the loop holds the segments starting at 20 and 10, so a limit of 1 deletes
    // the one at 10 together with its track.
    manager->trimTempRecords(1);
    EXPECT_TRUE(std::filesystem::exists(temp(names[1] + ".gpx")));
    EXPECT_FALSE(std::filesystem::exists(temp(names[2] + ".gpx")));

    manager->deleteRecord(saved(names[0] + ".mov"));
    EXPECT_FALSE(std::filesystem::exists(saved(names[0] + ".gpx")));
    // A fresh manager reads the folder again, so the deletion is shown on disk and not just in the
    // old manager's list.
    EXPECT_EQ(make()->records().size(), 0u);
}

TEST(GpxTrackTest, PointsWithTimeSpeedAndCourseWrittenWholeBesideTheSegment) {
    testing::TemporaryDirectory folder;
    const auto segment = folder.path() / "818935319.295812-=-3.034757.mov";
    EXPECT_EQ(GpxTrack::fileFor(segment).filename(), "818935319.295812-=-3.034757.gpx");
    // One point has speed and course and the other has neither, to cover both forms a point can
    // take in the file.
    Location moving{{48.137, 11.575}, 13.9, CompassDirection::E, 92.5};
    Location still{{48.1371, 11.5752}, std::nullopt, CompassDirection::unknown, std::nullopt};
    ASSERT_TRUE(
        GpxTrack::write(GpxTrack::fileFor(segment), {{Date{0.25}, moving}, {Date{1.25}, still}}));
    std::ifstream in(GpxTrack::fileFor(segment));
    std::stringstream text;
    text << in.rdbuf();
    const std::string gpx = text.str();
    EXPECT_NE(gpx.find("<gpx version=\"1.1\""), std::string::npos);
    // Dates count seconds from 2001-01-01 UTC, so 0.25 becomes 00:00:00.250Z.
    EXPECT_NE(gpx.find("<trkpt lat=\"48.1370000\" lon=\"11.5750000\"><time>2001-01-01T00:00:00.250Z"
                       "</time>"),
              std::string::npos);
    EXPECT_NE(gpx.find("<gpxtpx:speed>13.90</gpxtpx:speed><gpxtpx:course>92.5</gpxtpx:course>"),
              std::string::npos);
    EXPECT_NE(gpx.find("<time>2001-01-01T00:00:01.250Z</time></trkpt>"), std::string::npos)
        << "a point without speed or course has no extensions";
    // Pins the number of lines of the whole document, so an extra or missing line around the
    // points is noticed too.
    EXPECT_EQ(std::count(gpx.begin(), gpx.end(), '\n'), 11);
    // The name a partly written file would have: hidden by the leading dot, with .partial at the
    // end. None may be left once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(
        folder.path() / ("." + GpxTrack::fileFor(segment).filename().string() + ".partial")));
}

TEST(GpxTrackTest, AnImpactIsAWaypointBeforeTheTrack) {
    Location here{{48.137, 11.575}, 13.9, CompassDirection::E, 92.5};
    const std::string gpx = GpxTrack::text({{Date{0.25}, here}}, "segment",
                                           {{Date{0.5}, here, "Impact 4.3 g", "impact"}});
    const auto waypoint = gpx.find(
        "  <wpt lat=\"48.1370000\" lon=\"11.5750000\"><time>2001-01-01T00:00:00.500Z</time>"
        "<name>Impact 4.3 g</name><type>impact</type></wpt>\n");
    ASSERT_NE(waypoint, std::string::npos) << gpx;
    // GPX 1.1 fixes the order of elements, with waypoints ahead of tracks.
    EXPECT_LT(waypoint, gpx.find("<trk>"));
}

// Without a fix the impact has no place: the track only says the segment holds one, which
// lists read from the file's head.
TEST(GpxTrackTest, ATrackSaysWhetherItHoldsAnImpactAndWhetherItIsATimeLapse) {
    testing::TemporaryDirectory folder;
    const auto hit = folder.path() / "hit.gpx";
    const auto plain = folder.path() / "plain.gpx";
    Location here{{48.137, 11.575}, 13.9, CompassDirection::E, 92.5};
    // 300 points make the tracks long, while the marks still have to be found at the head of the
    // file.
    std::vector<TrackPoint> drive;
    for (int second = 0; second < 300; ++second) {
        drive.push_back({Date{static_cast<double>(second)}, here});
    }
    const auto parked = folder.path() / "parked.gpx";
    const auto parkedAndHit = folder.path() / "parked-hit.gpx";
    // Has no location, so it can show up only as a mark and not as a waypoint.
    const Waypoint impact{Date{3}, std::nullopt, "Impact 2.2 g", "impact"};
    ASSERT_TRUE(GpxTrack::write(hit, {}, {impact}));
    ASSERT_TRUE(GpxTrack::write(plain, drive));
    ASSERT_TRUE(GpxTrack::write(parked, drive, {}, true));
    ASSERT_TRUE(GpxTrack::write(parkedAndHit, drive, {impact}, true));
    const struct {
        std::filesystem::path track;
        bool impact;
        bool timeLapse;
    } cases[] = {
        {hit, true, false},
        {plain, false, false},
        {parked, false, true},
        {parkedAndHit, true, true},
        {folder.path() / "none.gpx", false, false},
    };
    // Replaces the track written above, this time with a speed-up. The loop below then reads the
    // new file, which must still be marked as a time-lapse.
    ASSERT_TRUE(GpxTrack::write(parked, drive, {}, true, 30));
    EXPECT_EQ(GpxTrack::marks(parked).speedUp, 30);
    for (const auto& c : cases) {
        const TrackMarks marks = GpxTrack::marks(c.track);
        EXPECT_EQ(marks.impact, c.impact) << c.track;
        EXPECT_EQ(marks.timeLapse, c.timeLapse) << c.track;
    }
    std::ifstream in(hit);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("<wpt"), std::string::npos) << "no place, no waypoint";
}

}  // namespace
}  // namespace trovix
