/*
 * Checks the names recordings carry once they leave the recorder: local date and time to the
 * second, then the reason a clip was kept, in characters that removable drives accept. The
 * expected names stand in tables, and a scoped TimeZone decides what local time means while they
 * are made. Nearly all of them start from kMoment, so one instant can be compared as 17-00-47 in
 * UTC and 18-00-47 an hour east. The last test takes such a name through a real copy on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include "Platform/Storage/FileOperations.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsExport/FileExporter.h"
#include "Services/RecordsExport/PeopleNames.h"
#include "Services/RecordsManager/LoopJournal.h"
#include "Services/RecordsManager/Record.h"
#include "Services/Timeline/TimelineJournal.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Local time is the process's time zone: a case sets one of POSIX's own (no zone database
// needed), put back afterwards.
class TimeZone {
public:
    // Setting TZ changes the whole process, so tests that use this must not run at the same time
    // in threads of one process. tzset makes the C library take up the new value at once.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // The text is copied because the pointer from getenv may no longer be valid after the
            // setenv below.
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        // A variable that was not set before is removed again, so later tests find the environment
        // as it was.
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// 2027-01-02 17:00:47.900 UTC, in the seconds segment names count.
constexpr double kMoment = 820602047.9;
// POSIX counts the offset westward, so CET-1 lies one hour east of UTC. Summer time runs from the
// last Sunday of March to the last Sunday of October, 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Fills in only what the clip names are checked against; the other fields keep their defaults.
Incident incident(Incident::Kind kind, std::optional<double> peakG) {
    Incident kept;
    kept.kind = kind;
    kept.moment = Date{kMoment};
    kept.peakG = peakG;
    return kept;
}

TEST(PeopleNamesTest, NamesSayTheLocalTimeAndWhyTheClipWasKept) {
    struct Case {
        const char* what;
        const char* zone;
        // A function rather than a finished string: the name must be made after the row's zone is
        // set, not while the table is built.
        std::function<std::string()> name;
        std::string expected;
    };
    // Taking 61200 s (17 h) from kMoment gives 00:00:47 UTC, which is 19:00:47 of the day before
    // at five hours west. Adding 181 days reaches 2 July, where Berlin is two hours ahead, hence
    // 19-00-47. A peak of 4.06 is rounded to 4.1, while the time is cut: 47.999 s still reads 47.
    // In the reason, each refused character becomes one dash and the closing dot and blank are
    // dropped.
    const Case cases[] = {
        {"a segment in UTC", "UTC0", [] { return PeopleNames::forSegment(Date{kMoment}); },
         "Trovix 2027-01-02 17-00-47.mov"},
        {"a segment an hour east", kBerlin, [] { return PeopleNames::forSegment(Date{kMoment}); },
         "Trovix 2027-01-02 18-00-47.mov"},
        {"the second it fell in, never the next", "UTC0",
         [] { return PeopleNames::forSegment(Date{kMoment + 0.099}); },
         "Trovix 2027-01-02 17-00-47.mov"},
        {"back across midnight to the west", "EST5",
         [] { return PeopleNames::forSegment(Date{kMoment - 61200}); },
         "Trovix 2027-01-01 19-00-47.mov"},
        {"summer time", kBerlin,
         [] { return PeopleNames::forSegment(Date{kMoment + 181 * 86400.0}); },
         "Trovix 2027-07-02 19-00-47.mov"},
        {"an impact clip", kBerlin,
         [] { return PeopleNames::forClip(Date{kMoment}, PeopleNames::impactReason(4.06)); },
         "Trovix 2027-01-02 18-00-47 impact 4.1 g.mp4"},
        {"a protected clip", kBerlin,
         [] { return PeopleNames::forClip(Date{kMoment}, PeopleNames::kProtectedReason); },
         "Trovix 2027-01-02 18-00-47 protected.mp4"},
        {"an impact without a usable peak", "UTC0",
         [] { return PeopleNames::forClip(Date{kMoment}, PeopleNames::impactReason(-1)); },
         "Trovix 2027-01-02 17-00-47 impact.mp4"},
        {"what FAT refuses in a reason", "UTC0",
         [] { return PeopleNames::forClip(Date{kMoment}, "a/b: c?*\"<>|\\ d. "); },
         "Trovix 2027-01-02 17-00-47 a-b- c------- d.mp4"},
        {"an incident's impact", kBerlin,
         [] { return PeopleNames::forClipOf(incident(Incident::Kind::impact, 4.06)); },
         "Trovix 2027-01-02 18-00-47 impact 4.1 g.mp4"},
        {"an incident's impact while parked", kBerlin,
         [] { return PeopleNames::forClipOf(incident(Incident::Kind::parkedImpact, 2.5)); },
         "Trovix 2027-01-02 18-00-47 parked impact 2.5 g.mp4"},
        {"an incident's protect", kBerlin,
         [] { return PeopleNames::forClipOf(incident(Incident::Kind::protect, std::nullopt)); },
         "Trovix 2027-01-02 18-00-47 protected.mp4"},
        {"a segment's file", kBerlin,
         [] {
             return PeopleNames::forFile("/home/x/.dc/" + Record::fileName(Date{kMoment}, 300.25));
         },
         "Trovix 2027-01-02 18-00-47.mov"},
        {"its track", kBerlin,
         [] { return PeopleNames::forFile("/x/820602047.900000-=-300.250000.gpx"); },
         "Trovix 2027-01-02 18-00-47.gpx"},
        {"a file that is not a segment keeps its name", "UTC0",
         [] { return PeopleNames::forFile("/x/Trovix 2027-01-02 18-00-47 protected.mp4"); },
         "Trovix 2027-01-02 18-00-47 protected.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives until the end of this pass, so the old zone is back before the next row starts.
        TimeZone zone(c.zone);
        EXPECT_EQ(c.name(), c.expected);
    }
}

TEST(PeopleNamesTest, NamesAreValidOnRemovableDrives) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // 300 bytes against a limit of 255, so the expected name keeps the first 255.
    const std::string longName(300, 'a');
    // 127 two-byte characters and one more: the cut falls inside the last one.
    std::string accented;
    // Each character takes two bytes in UTF-8, 256 in all. Cutting at 255 would leave half a
    // character, so the expected name stops at 254.
    for (int i = 0; i < 128; ++i) {
        accented += "\xc3\xa9";
    }
    // Replaced characters keep the length of the name, trailing dots and blanks are removed, and a
    // name with nothing left falls back to Trovix.
    const Case cases[] = {
        {"18:00:47.mov", "18-00-47.mov"},
        {std::string("tab\there\x01.mov"), "tab-here-.mov"},
        {"trailing dots and blanks . .", "trailing dots and blanks"},
        {"...", "Trovix"},
        {"", "Trovix"},
        {longName, std::string(255, 'a')},
        {accented, accented.substr(0, 254)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeopleNames::validOnRemovableDrives(c.name), c.expected);
    }
}

// Every name the recorder gives a file on a card, and every name it sends out, is one FAT and
// exFAT take as it is; the check refuses what they refuse.
TEST(PeopleNamesTest, TheRecordersOwnNamesAreValidOnCardsAndTheCheckRefusesTheRest) {
    // Held for the whole test, since the people's names in the table are made from local time.
    TimeZone zone(kBerlin);
    const auto segment = std::filesystem::path("/card") / Record::fileName(Date{kMoment}, 59.97);
    const auto clip = std::filesystem::path("/card") / (Incident::idFor(Date{kMoment}) + ".mp4");
    struct Case {
        std::string name;
        bool valid;
    };
    // The last two rows mark the limit from both sides: 256 bytes are refused and 255 are
    // accepted.
    const Case cases[] = {
        {segment.filename().string(), true},
        {Record::fileName(Date{-12.5}, 0), true},    // before 2001 by a clock set back
        {Record::fileName(Date{kMoment}, 0), true},  // provisional
        {GpxTrack::fileFor(segment).filename().string(), true},
        {Incident::idFor(Date{kMoment}) + IncidentStore::kExtension, true},
        {clip.filename().string(), true},
        {FileOperations::hiddenPartialBeside(segment).filename().string(), true},
        {LoopJournal::kFileName, true},
        {TimelineJournal::kFileName, true},
        {PeopleNames::forFile(segment), true},
        {PeopleNames::forClipOf(incident(Incident::Kind::parkedImpact, 4.14)), true},
        {"18:00:47.mov", false},
        {"a*b", false},
        {"why?", false},
        {"say \"so\"", false},
        {"a<b>c", false},
        {"a|b", false},
        {"back\\slash", false},
        {"dot at the end.", false},
        {"blank at the end ", false},
        {std::string("tab\there"), false},
        {"..", false},
        {"", false},
        {std::string(256, 'a'), false},
        {std::string(255, 'a'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeopleNames::isValidOnRemovableDrives(c.name), c.valid);
        // Run on the valid names as well as the refused ones: whatever goes in, the corrected name
        // must pass the check.
        EXPECT_TRUE(
            PeopleNames::isValidOnRemovableDrives(PeopleNames::validOnRemovableDrives(c.name)))
            << "what is made valid is valid";
    }
}

// A segment exported twice goes out under its people's name, the second beside the first.
TEST(PeopleNamesTest, AnExportedSegmentGetsItsNameAndASecondCopyANumber) {
    TimeZone zone(kBerlin);
    testing::TemporaryDirectory home;
    const auto source = home.path() / Record::fileName(Date{kMoment}, 60);
    std::ofstream(source) << "movie";
    const auto stick = home.path() / "stick";
    std::filesystem::create_directories(stick);
    std::atomic<bool> cancelled{false};
    const auto name = PeopleNames::forFile(source);
    const auto first = FileExporter::copy(source, stick, cancelled, nullptr, name);
    // Same source, folder and name as before, so the name is already taken when this copy looks
    // for its place.
    const auto second = FileExporter::copy(source, stick, cancelled, nullptr, name);
    ASSERT_EQ(first.outcome, ExportOutcome::copied);
    ASSERT_EQ(second.outcome, ExportOutcome::copied);
    EXPECT_EQ(first.destination, stick / "Trovix 2027-01-02 18-00-47.mov");
    // The number goes before the extension, so the copy is still recognised as a movie.
    EXPECT_EQ(second.destination, stick / "Trovix 2027-01-02 18-00-47 (2).mov");
    EXPECT_EQ(testing::readTextFile(second.destination), "movie");
}

}  // namespace
}  // namespace trovix
