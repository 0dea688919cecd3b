/*
 * Runs IncidentStore and RecordsManager against a real temporary directory and checks both the
 * incidents they hold in memory and the files they leave on disk. The movies and incident files a
 * test starts from are written first, then a store or a manager is built over them and acted on.
 * Building another one over the same directory stands for a restart, and shows what was really
 * written. The fixture shares one storage provider, one log and one table of movie lengths between
 * the objects it builds, so they all see the same folders.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "FixedWallClock.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using State = IncidentSegment::State;

// Durations by file name; anything else measures 0 (and is deleted by the repair).
class FakeDurations final : public IMovieDurationReader {
public:
    // Filled by a test before it builds a manager, because the repair asks for lengths at start.
    // The key is the bare file name, so a movie has the same length in the loop folder and in the
    // saved one.
    std::map<std::string, double> byName;
    double durationSeconds(const std::filesystem::path& file) const override {
        const auto found = byName.find(file.filename().string());
        return found != byName.end() ? found->second : 0;
    }
};

// The id is derived from the moment, so the two cannot disagree: a moment of 2000 gives
// "2000.000000", which is also the name of the incident's file before ".json". The span, the peak
// and the place keep their defaults unless the test sets them afterwards.
Incident incidentAt(double moment, Incident::Kind kind, std::vector<IncidentSegment> segments) {
    Incident incident;
    incident.id = Incident::idFor(Date{moment});
    incident.kind = kind;
    incident.moment = Date{moment};
    incident.segments = std::move(segments);
    return incident;
}

// The parent folder has to exist already, since an ofstream creates none. That is why tests that
// write into folder() before a store has made it call create_directories first. An existing file
// is replaced, and binary mode keeps the bytes exactly as given.
void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class IncidentStoreTest : public ::testing::Test {
protected:
    // Storage is made in the body because it needs both the directory and the log, which are
    // members and so are ready by then.
    IncidentStoreTest() {
        storage_ = std::make_shared<DeviceStorageProvider>(home_.path() / "Documents", logger_);
    }
    std::filesystem::path folder() const {
        return storage_->recordsDirectory() / IncidentStore::kFolderName;
    }
    std::filesystem::path temp(const std::string& name) const {
        return storage_->tempRecordsDirectory() / name;
    }
    std::filesystem::path saved(const std::string& name) const {
        return storage_->recordsDirectory() / name;
    }
    // Each call builds a new manager over the same storage, so a second call works as a restart:
    // it knows only what the first one left on disk. The shared durations_ lets a test choose what
    // the repair will measure.
    std::unique_ptr<RecordsManager> manager() {
        return std::make_unique<RecordsManager>(
            storage_, durations_, std::make_shared<testing::FixedWallClock>(5000), logger_);
    }
    // Counts lines, not occurrences, and only those at warning level. Tests compare with 1 rather
    // than "at least 1", so a file that is reported twice fails as well.
    std::size_t warningsNaming(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& line : logger_->lines()) {
            count += line.level == LogLevel::warning && line.message.find(text) != std::string::npos
                         ? 1
                         : 0;
        }
        return count;
    }

    // Declared first, so it is destroyed last: the directory outlives the storage provider and the
    // log that the members below hold.
    testing::TemporaryDirectory home_;
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<DeviceStorageProvider> storage_;
    std::shared_ptr<FakeDurations> durations_ = std::make_shared<FakeDurations>();
};

TEST_F(IncidentStoreTest, AnIncidentReadsBackAsItWasWrittenNewestFirst) {
    // The moment has a fraction down to the microsecond and the optional fields are filled in, so
    // the equality checks below would show digits or fields lost between writing and reading.
    Incident impact = incidentAt(820605080.461234, Incident::Kind::impact,
                                 {{"820604900.000000-=-180.000000.mov", State::kept},
                                  {"820605080.000000-=-0.000000.mov", State::awaited}});
    impact.peakG = 4.125;
    impact.place = Coordinate{48.858093, 2.294694};
    impact.speed = 13.4;
    Incident parked = incidentAt(820600000.5, Incident::Kind::parkedImpact,
                                 {{"820599000.000000-=-1800.000000.mov", State::kept},
                                  {"820598000.000000-=-1800.000000.mov", State::gone}});
    parked.peakG = 3.2;
    // The two sides of the span differ, so swapping them on the way to the file or back would
    // show. The longest span is itself a permitted value and has to be read back, not refused.
    parked.secondsBefore = 12;  // a span the driver set
    parked.secondsAfter = Incident::kLongestSpanSeconds;
    const Incident cases[] = {
        impact,
        parked,
        incidentAt(820605000, Incident::Kind::protect,
                   {{"820604990.000000-=-60.000000.mov", State::kept}}),
        Incident::savedSegment(
            Record{saved("820500000.000000-=-60.000000.mov"), Date{820500000}, 60},
            Date{820500012.25}),
    };
    {
        // This store ends with its block, before the reread, so the second one can only know the
        // incidents from their files.
        IncidentStore store(folder(), logger_);
        for (const Incident& incident : cases) {
            ASSERT_TRUE(store.put(incident)) << incident.id;
        }
    }
    IncidentStore reread(folder(), logger_);
    ASSERT_EQ(reread.incidents().size(), std::size(cases));
    // The cases are put in the order 0, 1, 2, 3 but their moments run 820605080, 820600000,
    // 820605000 and 820500012, so newest first means 0, 2, 1, 3. The order comes from the moments
    // and not from the order of writing.
    EXPECT_EQ(reread.incidents()[0], cases[0]) << "the newest moment first";
    EXPECT_EQ(reread.incidents()[1], cases[2]);
    EXPECT_EQ(reread.incidents()[2], cases[1]);
    EXPECT_EQ(reread.incidents()[3], cases[3]);
    EXPECT_EQ(reread.incidents()[3].kind, Incident::Kind::saved);
    // Reading well-formed incidents has to be silent, since a warning is how a skipped file is
    // told.
    EXPECT_TRUE(logger_->lines().empty());
}

// A write is whole or absent: a write cut off (a power cut) leaves the incident before it in
// place, and one that fails leaves the old file as it was.
TEST_F(IncidentStoreTest, AWriteNeverLeavesAPartOfAnIncident) {
    const Incident first =
        incidentAt(1000, Incident::Kind::protect, {{"990.000000-=-60.000000.mov", State::kept}});
    // The copy keeps the id, so putting it replaces the file of the first instead of adding
    // another. The extra segment is what tells the two apart later.
    Incident second = first;
    second.segments.push_back({"1050.000000-=-60.000000.mov", State::kept});
    {
        IncidentStore store(folder(), logger_);
        ASSERT_TRUE(store.put(first));
        ASSERT_TRUE(store.put(second));
        // Listing the whole folder, rather than looking for one name, catches any leftover of the
        // write. The order of a directory listing is unspecified, but a single name is expected,
        // so no sorting is needed.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{first.id + ".json"})
            << "no file beside the incident after a write";
    }
    const auto file = folder() / (first.id + ".json");
    // Taken after both writes, so this is the text of the second incident; the failed write
    // further down is compared with it byte for byte.
    const std::string whole = testing::readTextFile(file);
    // Cut off while written: only the aside copy holds the part.
    const std::string encoded = first.encoded();
    // The part is half of the first incident, not of the second, so a store that took the aside
    // copy for the real one could not pass by luck.
    write(folder() / (first.id + ".json.tmp"), encoded.substr(0, encoded.size() / 2));
    {
        IncidentStore store(folder(), logger_);
        ASSERT_EQ(store.incidents().size(), 1u);
        EXPECT_EQ(store.incidents()[0], second);
        EXPECT_FALSE(std::filesystem::exists(folder() / (first.id + ".json.tmp")))
            << "the part is cleared";
        // A write that cannot be made (its aside name is taken by a folder) changes nothing.
        std::filesystem::create_directory(folder() / (first.id + ".json.tmp"));
        // The return value, the file and the list must agree: a store that changed its list before
        // the write succeeded would show the first incident here while the file still held the
        // second.
        EXPECT_FALSE(store.put(first));
        EXPECT_EQ(testing::readTextFile(file), whole);
        EXPECT_EQ(store.incidents()[0], second) << "the list holds what the folder holds";
    }
}

// An incident written before its span could be set reads with the default span.
TEST_F(IncidentStoreTest, AnIncidentWithoutASpanHasTheDefaultOne) {
    std::filesystem::create_directories(folder());
    Incident incident =
        incidentAt(2000, Incident::Kind::protect, {{"1990.000000-=-60.000000.mov", State::kept}});
    // Set to something other than the default, so that the default read back below can only come
    // from the missing key.
    incident.secondsBefore = 7;
    auto stored = nlohmann::json::parse(incident.encoded());
    // Erasing a key that is not there does nothing in nlohmann::json, so this check makes sure the
    // test really removes the span.
    ASSERT_TRUE(stored.contains("span"));
    stored.erase("span");
    write(folder() / (incident.id + ".json"), stored.dump());
    IncidentStore store(folder(), logger_);
    ASSERT_EQ(store.incidents().size(), 1u);
    EXPECT_EQ(store.incidents()[0].secondsBefore, Incident::kDefaultSpanSeconds);
    EXPECT_EQ(store.incidents()[0].secondsAfter, Incident::kDefaultSpanSeconds);
}

TEST_F(IncidentStoreTest, FilesThatAreNotIncidentsAreSkippedAndSaid) {
    std::filesystem::create_directories(folder());
    const Incident good =
        incidentAt(2000, Incident::Kind::protect, {{"1990.000000-=-60.000000.mov", State::kept}});
    write(folder() / (good.id + ".json"), good.encoded());
    const std::string goodText = good.encoded();
    // Swaps the first match only, leaving the rest of a good incident intact. A pattern that is
    // not in the text makes find return npos and replace throw, so a change of the written format
    // stops the test instead of weakening a case. The patterns rely on the space after each colon
    // that encoded() writes.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = goodText;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The cases go from text that is no JSON at all to single values that are out of range or of
    // the wrong type. The good incident has the default span of 30 on both sides, so 4000 and 0
    // test the two ends and 30.5 tests that seconds are whole.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "Trovix"},
        {"cut off", goodText.substr(0, goodText.size() / 2)},
        {"a list", "[1, 2]"},
        {"another format", replaced("\"format\": 1", "\"format\": 7")},
        {"an unknown kind", replaced("\"protect\"", "\"meteor\"")},
        {"a segment in another folder",
         replaced("\"1990.000000-=-60.000000.mov\"", "\"../../etc/1990.000000-=-60.000000.mov\"")},
        {"a segment that is no segment", replaced("1990.000000-=-60.000000.mov", "passwd")},
        {"an unknown state", replaced("\"kept\"", "\"lost\"")},
        {"a moment that is text", replaced("\"moment\": 2000.0", "\"moment\": \"noon\"")},
        {"an id not its name", replaced("\"id\": \"2000.000000\"", "\"id\": \"2001.000000\"")},
        {"a span too long", replaced("\"before\": 30", "\"before\": 4000")},
        {"a span too short", replaced("\"after\": 30", "\"after\": 0")},
        {"a span of text", replaced("\"after\": 30", "\"after\": \"all\"")},
        {"a span not whole", replaced("\"after\": 30", "\"after\": 30.5")},
    };
    int index = 0;
    for (const auto& c : cases) {
        ASSERT_NE(c.text, goodText) << c.name;
        // The fifteen cases become 30.json to 314.json, numbered in table order, so that a warning
        // can be traced back to its case by the number.
        write(folder() / ("3" + std::to_string(index++) + ".json"), c.text);
    }
    // One mebibyte, to be refused for its size. The link and the folder after it are refused for
    // what they are: the link leads to a perfectly good incident and must still not be read as a
    // second one.
    testing::writeFileOfSize(folder() / "big.json", 1 << 20);
    std::filesystem::create_symlink(folder() / (good.id + ".json"), folder() / "link.json");
    std::filesystem::create_directory(folder() / "folder.json");
    write(folder() / "notes.txt", "not ours to judge");

    IncidentStore store(folder(), logger_);
    ASSERT_EQ(store.incidents().size(), 1u);
    EXPECT_EQ(store.incidents()[0], good);
    for (int at = 0; at < index; ++at) {
        // The slash and the ending make the match exact: "/31.json" is not found in a line about
        // "/310.json", as a bare "31" would be.
        EXPECT_EQ(warningsNaming("/3" + std::to_string(at) + ".json"), 1u) << cases[at].name;
    }
    for (const char* other : {"big.json", "link.json", "folder.json"}) {
        EXPECT_EQ(warningsNaming(other), 1u) << other;
    }
    // Only names ending in .json are taken as meant to be incidents, so another kind of file is
    // passed over without a word.
    EXPECT_EQ(warningsNaming("notes.txt"), 0u);
    EXPECT_TRUE(std::filesystem::exists(folder() / "30.json")) << "left alone";
}

// The incident says what is left of it as its segments are deleted; with the last one it goes.
TEST_F(IncidentStoreTest, DeletingSegmentsLeavesWhatIsLeftAndTheLastTakesTheIncident) {
    write(saved("100.000000-=-60.000000.mov"), "movie");
    write(saved("160.000000-=-60.000000.mov"), "movie");
    const Incident kept = incidentAt(
        150, Incident::Kind::protect,
        {{"100.000000-=-60.000000.mov", State::kept}, {"160.000000-=-60.000000.mov", State::kept}});
    auto records = manager();
    ASSERT_TRUE(records->keepIncident(kept));
    ASSERT_EQ(records->incidents().size(), 1u);
    EXPECT_EQ(records->incidents()[0].keptSegments(), 2u);

    records->deleteRecord(saved("100.000000-=-60.000000.mov"));
    ASSERT_EQ(records->incidents().size(), 1u);
    // A deleted segment keeps its place and its name in the list and only changes state, so the
    // incident can still tell how many it had.
    const std::vector<IncidentSegment> left{{"100.000000-=-60.000000.mov", State::gone},
                                            {"160.000000-=-60.000000.mov", State::kept}};
    EXPECT_EQ(records->incidents()[0].segments, left);
    EXPECT_EQ(records->incidents()[0].firstKept(), "160.000000-=-60.000000.mov");
    // The second manager reads the folder while the first is still alive, which shows that the
    // change was written at the deletion and not put off until the manager is destroyed.
    EXPECT_EQ(manager()->incidents()[0].segments, left) << "after a restart too";

    // No kept segment remains after this, so the incident leaves the list and its file leaves the
    // folder, although two gone segments could still have been listed.
    records->deleteRecord(saved("160.000000-=-60.000000.mov"));
    EXPECT_TRUE(records->incidents().empty());
    EXPECT_FALSE(std::filesystem::exists(folder() / (kept.id + ".json")));
    EXPECT_TRUE(manager()->incidents().empty());
}

// An incident's clip (and its route) stays while any of its segments does, and goes with the
// incident; another incident's clip is never touched.
TEST_F(IncidentStoreTest, AClipGoesWithItsIncidentOnly) {
    write(saved("100.000000-=-60.000000.mov"), "movie");
    write(saved("160.000000-=-60.000000.mov"), "movie");
    write(saved("400.000000-=-60.000000.mov"), "movie");
    const Incident first = incidentAt(
        150, Incident::Kind::protect,
        {{"100.000000-=-60.000000.mov", State::kept}, {"160.000000-=-60.000000.mov", State::kept}});
    const Incident other =
        incidentAt(420, Incident::Kind::impact, {{"400.000000-=-60.000000.mov", State::kept}});
    auto records = manager();
    ASSERT_TRUE(records->keepIncident(first));
    ASSERT_TRUE(records->keepIncident(other));
    // The clip paths below are built from folder(), so they mean something to the manager only if
    // it uses that same folder.
    ASSERT_EQ(records->incidentsFolder(), folder());
    const auto clipOf = [&](const Incident& incident) {
        return IIncidentClips::clipFileOf(folder(), incident.id);
    };
    const auto manifestOf = [&](const Incident& incident) {
        // The += appends to the whole file name, without a separator and without replacing the
        // extension, so the manifest's name is the clip's name followed by ".json".
        return std::filesystem::path(clipOf(incident)) += ".json";
    };
    std::filesystem::create_directories(clipOf(first).parent_path());
    for (const Incident* incident : {&first, &other}) {
        write(clipOf(*incident), "clip");
        write(GpxTrack::fileFor(clipOf(*incident)), "route");
        write(manifestOf(*incident), "{}");
    }

    records->deleteRecord(saved("100.000000-=-60.000000.mov"));
    EXPECT_TRUE(std::filesystem::exists(clipOf(first))) << "a segment is left";
    records->deleteRecord(saved("160.000000-=-60.000000.mov"));
    EXPECT_FALSE(std::filesystem::exists(clipOf(first)));
    EXPECT_FALSE(std::filesystem::exists(GpxTrack::fileFor(clipOf(first))));
    EXPECT_FALSE(std::filesystem::exists(manifestOf(first)));
    EXPECT_TRUE(std::filesystem::exists(manifestOf(other)));
    EXPECT_TRUE(std::filesystem::exists(clipOf(other)));
    EXPECT_TRUE(std::filesystem::exists(GpxTrack::fileFor(clipOf(other))));
    // The remaining manifest ends in .json just as an incident's file does, yet a restart must
    // count only the incident it belongs to.
    EXPECT_EQ(manager()->incidents().size(), 1u) << "the clips are no incidents";
}

// At start the repair names cut-off segments for their length; the incident follows the new
// names, and a segment it awaited that a crash left in the loop is saved then.
TEST_F(IncidentStoreTest, RepairedNamesAreFollowedAndAwaitedSegmentsLeftInTheLoopAreKept) {
    const struct {
        const char* name;
        bool inLoop;  // the segment was still being recorded when recording ended
        State before;
    } cases[] = {
        {"kept, cut off in the saved folder", false, State::kept},
        {"awaited, cut off in the loop", true, State::awaited},
    };
    for (const auto& c : cases) {
        testing::TemporaryDirectory home;
        // Replacing the fixture's storage moves folder(), temp() and saved() to this case's own
        // home, so files from the case before cannot satisfy the checks.
        storage_ = std::make_shared<DeviceStorageProvider>(home.path() / "Documents", logger_);
        const std::string cutOff = "300.000000-=-0.000000.mov";
        write(c.inLoop ? temp(cutOff) : saved(cutOff), "movie");
        write(saved("240.000000-=-60.000000.mov"), "movie");
        // The name ends in a length of zero, which marks the segment as cut off. With 42.5 seconds
        // measured, the repair renames it to "300.000000-=-42.500000.mov". The 60 second segment
        // needs no entry, as its name already has a length.
        durations_->byName[cutOff] = 42.5;
        {
            IncidentStore store(folder(), logger_);
            ASSERT_TRUE(store.put(
                incidentAt(310, Incident::Kind::impact,
                           {{"240.000000-=-60.000000.mov", State::kept}, {cutOff, c.before}})));
        }
        auto records = manager();
        ASSERT_EQ(records->incidents().size(), 1u) << c.name;
        // Both cases end alike: the awaited segment in the loop has been moved to the saved
        // folder, renamed and marked as kept, just like the one that was there already.
        const std::vector<IncidentSegment> followed{{"240.000000-=-60.000000.mov", State::kept},
                                                    {"300.000000-=-42.500000.mov", State::kept}};
        EXPECT_EQ(records->incidents()[0].segments, followed) << c.name;
        EXPECT_TRUE(std::filesystem::exists(saved("300.000000-=-42.500000.mov"))) << c.name;
        EXPECT_TRUE(records->tempRecords().empty()) << c.name;
        // A store built apart from the manager reads the files alone, so the new names must have
        // been written and not merely held in memory.
        EXPECT_EQ(IncidentStore(folder(), logger_).incidents()[0].segments, followed)
            << c.name << ": written so";
    }
}

// An awaited segment that never came (recording ended before it had a picture) is gone after
// the restart, and an incident left with nothing goes.
TEST_F(IncidentStoreTest, AwaitedSegmentsThatNeverCameAreGoneAfterARestart) {
    write(saved("400.000000-=-60.000000.mov"), "movie");
    {
        IncidentStore store(folder(), logger_);
        // Only the movie at 400 exists. Nothing was written for 460 in either folder, so after the
        // restart there is nothing left to wait for.
        ASSERT_TRUE(store.put(incidentAt(470, Incident::Kind::protect,
                                         {{"400.000000-=-60.000000.mov", State::kept},
                                          {"460.000000-=-0.000000.mov", State::awaited}})));
        // Its only segment is awaited and has no file, so once that turns to gone nothing is kept,
        // and the whole incident goes, as after a last deletion.
        ASSERT_TRUE(store.put(incidentAt(900, Incident::Kind::protect,
                                         {{"890.000000-=-0.000000.mov", State::awaited}})));
    }
    auto records = manager();
    ASSERT_EQ(records->incidents().size(), 1u);
    EXPECT_EQ(records->incidents()[0].segments,
              (std::vector<IncidentSegment>{{"400.000000-=-60.000000.mov", State::kept},
                                            {"460.000000-=-0.000000.mov", State::gone}}));
}

}  // namespace
}  // namespace trovix
