/*
 * Checks how the pauses in a recording are found, explained and put into words, and how the events
 * behind the explanations are kept in a journal file. The Timeline tests work on records and
 * events in memory: a gap lies between the end of one segment and the start of a later one, and
 * the events around it decide whether it counts and why it happened. The journal tests write to a
 * real folder and read back, often through a second journal object, so that only what reached the
 * disk is compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Services/Timeline/Timeline.h"
#include "Services/Timeline/TimelineJournal.h"

namespace trovix {
namespace {

using Kind = TimelineEvent::Kind;

// Builds the name from the same start and duration as the fields, so both agree. Nothing is
// created on disk under /loop.
Record segment(double start, double duration) {
    return {std::filesystem::path("/loop") / Record::fileName(Date{start}, duration), Date{start},
            duration};
}

TimelineEvent at(double seconds, Kind kind) {
    return {Date{seconds}, kind};
}

// Recording began again at every segment of these tests: each gap was lived through.
std::vector<TimelineEvent> startsOf(const std::vector<Record>& records) {
    std::vector<TimelineEvent> starts;
    for (const Record& record : records) {
        // The event falls on the segment's start, which is the very end of the gap before it. That
        // still counts as inside the gap.
        starts.push_back({record.start, Kind::recording});
    }
    return starts;
}

class TimelineJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs side by side out of each other's folder. What an
        // earlier run may have left under the same name is removed before the test starts.
        folder_ = std::filesystem::temp_directory_path() /
                  ("timeline-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

// Each cause as the recorder would have said it around a 25-s gap from 1000 to 1025.
TEST(TimelineTest, AGapIsToldByWhatWasSaidWhenItHappened) {
    struct Case {
        const char* what;
        std::vector<TimelineEvent> events;
        GapCause cause;
    };
    // The driver's stop at 999.5 comes half a second before the last segment ends and still
    // explains the gap, while the one at 500 is too early. A start at 1024.9 with no cause before
    // it reads as a power cut. The full disk and the parking switch are told without any later
    // start.
    const std::vector<Case> cases = {
        {"killed, then started again",
         {at(900, Kind::recording), at(1024.9, Kind::recording)},
         GapCause::powerCut},
        {"the driver's stop",
         {at(999.5, Kind::stop), at(1024.9, Kind::recording)},
         GapCause::stopped},
        {"camera silent for three checks",
         {at(1003, Kind::cameraLost), at(1024, Kind::recording)},
         GapCause::cameraLost},
        {"full disk", {at(1000.2, Kind::storage)}, GapCause::storage},
        {"parking switch", {at(1000.1, Kind::parking)}, GapCause::parking},
        {"a stop long before says nothing of this gap",
         {at(500, Kind::stop), at(1024.9, Kind::recording)},
         GapCause::powerCut},
    };
    // The older segment ends at 990 + 10 = 1000 and the newer one starts at 1025.
    const std::vector<Record> records = {segment(1025, 10), segment(990, 10)};
    for (const Case& c : cases) {
        const auto gaps = Timeline::gaps(records, c.events);
        ASSERT_EQ(gaps.size(), 1u) << c.what;
        EXPECT_EQ(gaps[0].from, Date{1000}) << c.what;
        EXPECT_EQ(gaps[0].to, Date{1025}) << c.what;
        EXPECT_EQ(gaps[0].cause, c.cause) << c.what;
    }
}

TEST(TimelineTest, BoundariesAndOverlapsAreNoGaps) {
    // A boundary that loses a frame, one a second late (a time-lapse), a clock set back (an
    // overlap), then a real gap: only the last is one, measured from the latest end.
    const std::vector<Record> records = {segment(0, 10),  segment(10.033, 10), segment(21.5, 10),
                                         segment(25, 10), segment(30, 3),      segment(40, 5)};
    const auto gaps = Timeline::gaps(records, startsOf(records));
    ASSERT_EQ(gaps.size(), 1u);
    // The segment from 30 ends at 33, but the one from 25 runs until 35. Measuring from the
    // segment just before would report two seconds that were in fact recorded.
    EXPECT_EQ(gaps[0].from, Date{35});
    EXPECT_EQ(gaps[0].to, Date{40});
    EXPECT_TRUE(Timeline::gaps({}, {}).empty());
    EXPECT_TRUE(Timeline::gaps({segment(5, 1)}, startsOf({segment(5, 1)})).empty());
}

// A gap is time the recorder lived through without recording: it started or stopped in it.
// Segments recorded before there was a timeline, and the hole a deleted segment leaves in a
// recording that went on, are no gaps.
TEST(TimelineTest, OnlyGapsTheRecorderLivedThroughAreTold) {
    const std::vector<Record> records = {segment(0, 10), segment(50, 10), segment(100, 10)};
    EXPECT_TRUE(Timeline::gaps(records, {}).empty());
    // The start at 99 falls between 60 and 100, so that pause is told. Nothing happened between 10
    // and 50, so that one is not. The stop at 130 has no later segment that could close a gap.
    const std::vector<TimelineEvent> events = {at(-5, Kind::recording), at(99, Kind::recording),
                                               at(130, Kind::stop)};
    const auto gaps = Timeline::gaps(records, events);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0], (Gap{Date{60}, Date{100}, GapCause::powerCut}));
    EXPECT_FALSE(Timeline::gapBefore(records[1], records, events));
    EXPECT_TRUE(Timeline::gapBefore(records[2], records, events));
}

TEST(TimelineTest, GapsAreNewestFirstAcrossListsInAnyOrder) {
    // Neither ascending nor descending, so the order of the result cannot come from the input.
    const std::vector<Record> records = {segment(100, 10), segment(0, 10), segment(50, 10)};
    const auto gaps = Timeline::gaps(records, startsOf(records));
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0], (Gap{Date{60}, Date{100}, GapCause::powerCut}));
    EXPECT_EQ(gaps[1], (Gap{Date{10}, Date{50}, GapCause::powerCut}));
}

TEST(TimelineTest, TheGapBeforeASegmentIsFromTheOneJustBeforeIt) {
    const Record newest = segment(100, 10);
    const std::vector<Record> all = {newest, segment(50, 10), segment(0, 10)};
    const auto gap = Timeline::gapBefore(newest, all, {at(99, Kind::recording)});
    ASSERT_TRUE(gap);
    EXPECT_EQ(*gap, (Gap{Date{60}, Date{100}, GapCause::powerCut}));
    // Starts one second after the segment before it has ended at 60, with no event in between. The
    // check below asks for the first segment, which has nothing before it.
    EXPECT_FALSE(Timeline::gapBefore(segment(61, 5), all, startsOf(all)));
    EXPECT_FALSE(Timeline::gapBefore(segment(0, 10), all, startsOf(all)));
}

TEST(TimelineTest, GapsReadAsTheListsShowThem) {
    // Prints the bare seconds, which keeps the expected texts independent of time zone and clock
    // format.
    const auto time = [](Date date) {
        return std::to_string(static_cast<int>(date.timeIntervalSinceReferenceDate));
    };
    EXPECT_EQ(Timeline::text({Date{47}, Date{72}, GapCause::powerCut}, time),
              "47 \u2013 72 \u00B7 25 s not recorded \u00B7 power cut");
    EXPECT_EQ(Timeline::text({Date{47}, Date{72}, GapCause::stopped}, time),
              "47 \u2013 72 \u00B7 25 s, stopped");
    EXPECT_EQ(Timeline::text({Date{0}, Date{200}, GapCause::unknown}, time),
              "0 \u2013 200 \u00B7 3 min 20 s not recorded \u00B7 cause unknown");
    // 7500 s are two hours (7200 s) and five minutes (300 s).
    EXPECT_EQ(Timeline::lengthText(7500), "2 h 5 min");
    EXPECT_EQ(Timeline::lostFramesText({Date{0}, "a.mov", 60, 41}), "41 of 60 frames");
    EXPECT_FALSE(Timeline::lostFramesText({Date{0}, "a.mov", 60, 59})) << "a boundary's frame";
    EXPECT_FALSE(Timeline::lostFramesText({Date{0}, "a.mov", 60, 61}));
    // Rounded to 60 whole seconds before it is split into minutes and seconds; the other way round
    // it would read 60 s.
    EXPECT_EQ(Timeline::lengthText(59.6), "1 min 0 s");
}

TEST_F(TimelineJournalTest, EventsSurviveAReopeningAndDamageLosesNoGoodLine) {
    auto journal = TimelineJournal::in(folder_);
    // A journal that does not exist yet reads as empty, which is not the same as being refused.
    EXPECT_TRUE(journal.read().events.empty());
    EXPECT_FALSE(journal.read().refused);
    ASSERT_TRUE(journal.append(at(10.5, Kind::recording)));
    ASSERT_TRUE(journal.append(at(20.25, Kind::cameraLost)));
    {
        // What a cut mid-line and a stray editor leave.
        std::ofstream out(journal.file(), std::ios::app | std::ios::binary);
        // The last piece has no line end, so the next append must begin a new line. Otherwise its
        // event would run into "30.000 sto" and be lost with it.
        out << "garbage\n12 nonsense\nnan stop\n\n" << std::string(3, '\0') << "\n30.000 sto";
    }
    ASSERT_TRUE(journal.append(at(40, Kind::stop)));
    const auto contents = TimelineJournal::in(folder_).read();
    EXPECT_EQ(contents.events,
              (std::vector<TimelineEvent>{at(10.5, Kind::recording), at(20.25, Kind::cameraLost),
                                          at(40, Kind::stop)}));
    // The five are garbage, the unknown word, the time that is no number, the zero bytes and the
    // cut line. The blank line is not counted.
    EXPECT_EQ(contents.damagedLines, 5u);
}

TEST_F(TimelineJournalTest, AnEventSaidJustBeforeASegmentsNameIsReadBeforeIt) {
    auto journal = TimelineJournal::in(folder_);
    // Names round the start to six decimals. If the journal rounded 533.1235496 up to
    // milliseconds, it would say .124 and fall after a segment named about .12355, although the
    // event came first.
    for (const double said : {820613533.1235496, 820613533.9999996, 820613534.0}) {
        ASSERT_TRUE(journal.append(at(said, Kind::recording)));
        // Goes through the name and back, so the start compared is the rounded one a restart would
        // see.
        const auto named = Record::fromFile(Record::fileName(Date{said + 2e-7}, 0));
        ASSERT_TRUE(named);
        EXPECT_LE(journal.read().events.back().time, named->start) << std::to_string(said);
    }
}

TEST_F(TimelineJournalTest, EachSegmentsFramesAreKeptByItsName) {
    auto journal = TimelineJournal::in(folder_);
    const SegmentFrames first{Date{100}, "100.000000-=-2.000000.mov", 60, 60};
    const SegmentFrames second{Date{102}, "102.000000-=-2.000000.mov", 60, 41};
    ASSERT_TRUE(journal.appendFrames(first));
    ASSERT_TRUE(journal.append(at(103, Kind::stop)));
    ASSERT_TRUE(journal.appendFrames(second));
    {
        std::ofstream out(journal.file(), std::ios::app | std::ios::binary);
        // Three lines that must not count as frames: a count that is no number, a name with a
        // blank in it, and a negative count.
        out << "1 frames 60 x a.mov\n1 frames 60 60 a b.mov\n1 frames -1 2 c.mov\n";
    }
    const auto contents = TimelineJournal::in(folder_).read();
    EXPECT_EQ(contents.frames.size(), 2u);
    EXPECT_EQ(contents.frames.at(first.name), first);
    EXPECT_EQ(contents.frames.at(second.name), second);
    // Events and frame counts share one file, and the stop written between the two segments has to
    // come back as an event.
    EXPECT_EQ(contents.events, (std::vector<TimelineEvent>{at(103, Kind::stop)}));
    EXPECT_EQ(contents.damagedLines, 3u);
}

TEST_F(TimelineJournalTest, WhatCannotBeWrittenIsKeptAndWrittenWithTheNext) {
    // The folder does not exist, and the first append fails rather than creating it.
    auto journal = TimelineJournal::in(folder_ / "gone");
    EXPECT_FALSE(journal.append(at(1, Kind::storage)));
    EXPECT_EQ(journal.unwritten().size(), 1u);
    std::filesystem::create_directories(folder_ / "gone");
    // Must be the same journal object, since that is what holds the unwritten event. Both are
    // written now, the older one first.
    EXPECT_TRUE(journal.append(at(2, Kind::recording)));
    EXPECT_TRUE(journal.unwritten().empty());
    EXPECT_EQ(journal.read().events,
              (std::vector<TimelineEvent>{at(1, Kind::storage), at(2, Kind::recording)}));
}

TEST_F(TimelineJournalTest, AJournalThatIsNotOneIsRefusedNotFollowed) {
    const auto target = folder_ / "elsewhere";
    std::ofstream(target) << "1.000 stop\n";
    std::filesystem::create_symlink(target, folder_ / TimelineJournal::kFileName);
    auto journal = TimelineJournal::in(folder_);
    EXPECT_TRUE(journal.read().refused);
    // Writing through the link would change a file that does not belong to the journal, so the
    // target's text is compared below.
    EXPECT_FALSE(journal.append(at(2, Kind::stop)));  // never written through the link
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "1.000 stop\n");
}

TEST_F(TimelineJournalTest, ALongJournalIsCutToItsNewestEvents) {
    auto journal = TimelineJournal::in(folder_);
    // The appends run up to the limit itself; the last one, with time kMostEvents - 1, must have
    // survived the cut.
    for (std::size_t index = 0; index < TimelineJournal::kMostEvents; ++index) {
        ASSERT_TRUE(journal.append(at(static_cast<double>(index), Kind::recording)));
    }
    const auto events = journal.read().events;
    ASSERT_LT(events.size(), TimelineJournal::kMostEvents);
    EXPECT_EQ(events.back(), at(TimelineJournal::kMostEvents - 1.0, Kind::recording));
}

}  // namespace
}  // namespace trovix
