/*
 * Checks that segments read back from a card match the hashes journalled when they were written,
 * and that the service runs such checks by itself. Each test writes segments through Card, which
 * puts the bytes in a folder and their hash in the journal; damage is then done to the files
 * alone, so the two disagree. ReadBackCheck walks the journal from its end, passing over the
 * newest entry. CardHealth is tested last, with the check and the wear count working together on
 * one card.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "Platform/Security/Signing.h"
#include "RecordingLogWriter.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/CardHealth/ReadBackCheck.h"
#include "Services/Evidence/SegmentHashChain.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecordingLogWriter;
using testing::TemporaryDirectory;

// A card's two segment folders and the chain of what was written to them.
struct Card {
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration, and it is destroyed after them.
    TemporaryDirectory home;
    std::filesystem::path loop = home.path() / ".dc_tmp";
    std::filesystem::path saved = home.path() / ".dc";
    std::filesystem::path journal = home.path() / SegmentHashChain::kFileName;
    std::shared_ptr<RecordingLogWriter> log = std::make_shared<RecordingLogWriter>();

    Card() {
        std::filesystem::create_directories(loop);
        std::filesystem::create_directories(saved);
    }

    // A segment of `size` bytes in `folder`, chained with the hash of what was written.
    std::filesystem::path write(const std::filesystem::path& folder, const std::string& name,
                                std::size_t size) {
        // The pattern repeats every 256 bytes and starts at the length of the name: "b.mov" gives
        // 5, 136, 11 and so on. The same name and size always give the same bytes.
        std::string bytes(size, '\0');
        for (std::size_t index = 0; index < size; ++index) {
            bytes[index] = static_cast<char>((index * 131 + name.size()) & 0xff);
        }
        std::ofstream(folder / name, std::ios::binary) << bytes;
        // Opened anew for each segment, so the journal on disk is all that links one entry to the
        // next.
        SegmentHashChain chain(journal, std::nullopt, log);
        // The hash is taken from the bytes in memory, not from the file, so it stands for what was
        // meant to be written whatever the card returns later.
        EXPECT_TRUE(chain.appendSegment(name, static_cast<std::int64_t>(size),
                                        signing::sha256Hex(bytes), Date{0}, 60));
        return folder / name;
    }
};

// Inverts one bit of the byte at `offset`. The value always changes and the file keeps its length,
// so only the contents can give it away. A second call at the same offset would undo the first.
void flipByteAt(const std::filesystem::path& file, std::streamoff offset) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekg(offset);
    char byte = 0;
    stream.read(&byte, 1);
    // Reading moved the position on by one; it must go back, and a file stream needs a seek
    // between a read and a write anyway.
    stream.seekp(offset);
    byte = static_cast<char>(byte ^ 0x10);
    stream.write(&byte, 1);
}

struct ReadBackCase {
    const char* what;
    // Done to the card after "b.mov" (and "a.mov" before it, "c.mov" after it) were written.
    std::function<void(Card&, std::vector<int>& held)> meanwhile;
    // The first check's segment and outcome; none: nothing read.
    std::optional<std::string> read;
    // Not looked at when `read` is empty, though a value must still be given.
    ReadBackResult::Outcome outcome;
};

class ReadBackTableTest : public ::testing::TestWithParam<ReadBackCase> {};

// Three segments are written, the card is changed, and one check is made. As c.mov is the newest,
// b.mov is next in line, and a.mov is what the check falls back on when b.mov cannot be read.
TEST_P(ReadBackTableTest, WhatTheCardReturnsIsComparedWithWhatWasWritten) {
    const auto& c = GetParam();
    Card card;
    card.write(card.loop, "a.mov", 3 << 20);
    card.write(card.saved, "b.mov", (2 << 20) + 17);  // not a whole number of blocks
    card.write(card.loop, "c.mov", 4096);             // the newest: left for next time
    // Descriptors a case keeps open. They are closed only after checkNext, or the segment would no
    // longer count as open for writing when it looks.
    std::vector<int> held;
    c.meanwhile(card, held);
    // The clock is fixed at 42, so the time in the result can be compared exactly.
    ReadBackCheck check(card.journal, {card.loop, card.saved}, &CardHealth::isOpenForWriting,
                        [] { return Date{42}; });
    const auto result = check.checkNext();
    for (const int descriptor : held) {
        ::close(descriptor);
    }
    ASSERT_EQ(result.has_value(), c.read.has_value());
    if (!result) {
        return;
    }
    EXPECT_EQ(result->name, *c.read);
    EXPECT_EQ(result->outcome, c.outcome) << result->detail;
    EXPECT_EQ(result->time, Date{42});
    if (c.outcome == ReadBackResult::Outcome::passed) {
        // A pass must cover the whole file, including the 17 bytes after the last full block of
        // b.mov.
        EXPECT_EQ(result->bytes,
                  static_cast<std::int64_t>(std::filesystem::file_size(
                      (result->name == "b.mov" ? card.saved : card.loop) / result->name)));
    }
}

// b.mov is 2097169 bytes long, so the flipped byte at 1500000 lies well inside it, past the first
// megabyte: a check of the beginning alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Segments, ReadBackTableTest,
    ::testing::Values(
        ReadBackCase{"as written: passes", [](Card&, std::vector<int>&) {}, "b.mov",
                     ReadBackResult::Outcome::passed},
        ReadBackCase{
            "a card returning a flipped byte is reported",
            [](Card& card, std::vector<int>&) { flipByteAt(card.saved / "b.mov", 1500000); },
            "b.mov", ReadBackResult::Outcome::mismatch},
        ReadBackCase{"a card returning fewer bytes is reported",
                     [](Card& card, std::vector<int>&) {
                         std::filesystem::resize_file(card.saved / "b.mov", 1 << 20);
                     },
                     "b.mov", ReadBackResult::Outcome::mismatch},
        ReadBackCase{
            "a segment deleted meanwhile is skipped silently for the one before",
            [](Card& card, std::vector<int>&) { std::filesystem::remove(card.saved / "b.mov"); },
            "a.mov", ReadBackResult::Outcome::passed},
        ReadBackCase{"a segment still open for writing is never read",
                     [](Card& card, std::vector<int>& held) {
                         // Opened without O_TRUNC, so the contents stay as written and only the
                         // open descriptor sets the segment apart.
                         held.push_back(::open((card.saved / "b.mov").c_str(), O_WRONLY));
                         flipByteAt(card.saved / "b.mov", 10);  // would fail if it were read
                     },
                     "a.mov", ReadBackResult::Outcome::passed},
        ReadBackCase{"all gone: nothing to read, nothing said",
                     [](Card& card, std::vector<int>&) {
                         // c.mov is still there, but as the newest it is not read, so nothing is
                         // left to check.
                         std::filesystem::remove(card.saved / "b.mov");
                         std::filesystem::remove(card.loop / "a.mov");
                     },
                     std::nullopt, ReadBackResult::Outcome::passed}),
    [](const ::testing::TestParamInfo<ReadBackCase>& info) {
        return "case" + std::to_string(info.index);
    });

TEST(ReadBackCheckTest, EachSegmentIsReadOnceNewestFirstAndTheNewestWaitsForTheNext) {
    Card card;
    for (const char* name : {"1.mov", "2.mov", "3.mov"}) {
        card.write(card.loop, name, 10000);
    }
    // No test for open files is passed here; the order of the reads is all that matters.
    ReadBackCheck check(card.journal, {card.loop, card.saved}, nullptr, [] { return Date{}; });
    std::vector<std::string> read;
    // Ends when checkNext has nothing more to offer: 2.mov, then 1.mov, while 3.mov is held back
    // as the newest.
    while (const auto result = check.checkNext()) {
        read.push_back(result->name);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"2.mov", "1.mov"}));
    // A newer segment releases 3.mov. That it comes next, and not 2.mov or 1.mov, shows that the
    // check remembers what it has read.
    card.write(card.loop, "4.mov", 10000);
    const auto next = check.checkNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "3.mov");
}

// A year's journal is not read whole for each check: its end is, from the first whole line.
TEST(ReadBackCheckTest, OnlyTheJournalsEndIsReadFromItsFirstWholeLine) {
    Card card;
    for (int index = 0; index < 20; ++index) {
        card.write(card.loop, std::to_string(index) + ".mov", 100);
    }
    const auto all = ReadBackCheck::tailOf(card.journal, 1 << 20);
    ASSERT_EQ(all.size(), 21u) << "the chain's first entry, then the segments";
    // The chain's first entry takes index 0, so segment n stands at index n + 1.
    EXPECT_EQ(all[1].name, "0.mov");
    // An entry's offset counts from the start of the journal and must agree with what a full read
    // gives.
    EXPECT_EQ(all[7].offset, SegmentHashChain::read(card.journal).entries[7].offset);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(card.journal));
    // From the middle of the fifth entry before the end: four whole ones are left.
    const std::int64_t from = all[all.size() - 5].offset + 10;
    // The second argument is a number of bytes from the end. Of 21 entries the fifth from the end
    // is index 16, 15.mov; starting 10 bytes into it spoils that line, so 16.mov is the first
    // whole one.
    const auto tail = ReadBackCheck::tailOf(card.journal, size - from);
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail.front().name, "16.mov");
    EXPECT_EQ(tail.back().name, "19.mov");
    EXPECT_TRUE(ReadBackCheck::tailOf(card.home.path() / "missing.jsonl", 1000).empty());
}

TEST(ReadBackCheckTest, ANameInTheJournalNeverLeadsOutOfTheSegmentFolders) {
    Card card;
    // A real file next to the two folders, so that "../outside.mov" would reach it from either of
    // them.
    card.write(card.home.path(), "outside.mov", 1000);
    {
        SegmentHashChain chain(card.journal, std::nullopt, card.log);
        chain.appendSegment("../outside.mov", 1000, std::string(64, '0'), Date{0}, 1);
        // Makes the entry before it no longer the newest; otherwise it would be passed over for
        // that reason and the test would prove nothing.
        chain.appendSegment("newest.mov", 1000, std::string(64, '0'), Date{0}, 1);
    }
    ReadBackCheck check(card.journal, {card.loop, card.saved}, nullptr, [] { return Date{}; });
    EXPECT_FALSE(check.checkNext());
}

// The service: every tenth segment written, a segment is read back; one that does not pass is
// said in the log and to the one who shows it, and the count of bytes written is kept on the
// internal disk.
TEST(CardHealthTest, ReadsBackEveryTenthSegmentAndKeepsTheWearCount) {
    Card card;
    TemporaryDirectory settings;
    // Fixed sizes, so the capacity the wear is counted against does not depend on the disk the
    // test runs on.
    struct Volume final : IVolumeSpace {
        std::optional<std::int64_t> totalSpace(const std::filesystem::path&) const override {
            return 1000000000;
        }
        std::optional<std::int64_t> freeSpace(const std::filesystem::path&) const override {
            return 500000000;
        }
    };
    struct Clock final : IWallClock {
        Date now() const override { return Date{86400.0 * 1000}; }
    };
    std::vector<ReadBackResult> problems;
    // Kept in a variable because two services are made from it, one after the other, sharing the
    // same card, journal and ledger file.
    CardHealth::Setup setup{card.home.path(),
                            card.saved,
                            {card.loop, card.saved},
                            card.journal,
                            settings.path() / CardHealth::kLedgerFileName,
                            std::make_shared<Volume>(),
                            std::make_shared<Clock>(),
                            [] { return 500.0; },
                            card.log,
                            [&](const ReadBackResult& result) { problems.push_back(result); },
                            nullptr};
    {
        CardHealth health(setup);
        // One segment short of a check. Each is written and journalled before the service is told,
        // since a check looks for it in both places.
        for (int index = 0; index < CardHealth::kCheckEverySegments - 1; ++index) {
            const auto name = std::to_string(index) + ".mov";
            card.write(card.loop, name, 5000);
            health.segmentWritten(5000);
        }
        // Comes before each look at the status or the problems, so that the work asked for has
        // finished.
        health.waitUntilDone();
        EXPECT_FALSE(health.status().lastCheck) << "not yet the tenth";
        // 7.mov is damaged, but the check due at the tenth segment takes 8.mov: 9.mov is the
        // newest and waits. So the first check passes and the damage is left for the next one.
        flipByteAt(card.loop / "7.mov", 100);
        card.write(card.loop, "9.mov", 5000);
        health.segmentWritten(5000);
        health.waitUntilDone();
        const auto status = health.status();
        ASSERT_TRUE(status.lastCheck);
        EXPECT_EQ(status.lastCheck->name, "8.mov");
        EXPECT_EQ(status.lastCheck->outcome, ReadBackResult::Outcome::passed);
        ASSERT_TRUE(status.wear);
        // Ten segments of 5000 bytes each.
        EXPECT_EQ(status.wear->bytesWritten, 50000);
        EXPECT_FALSE(status.wear->uuid.empty());
        // Asks for a check without another segment; with 8.mov done, 7.mov is next.
        health.checkNow();
        health.waitUntilDone();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].name, "7.mov");
        EXPECT_EQ(problems[0].outcome, ReadBackResult::Outcome::mismatch);
        const auto lines = card.log->lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
            return line.level == LogLevel::error && line.message.find("7.mov") != std::string::npos;
        })) << "said in the log";
    }
    // The first service ended with the block above, so the ledger must be on disk by now.
    ASSERT_TRUE(std::filesystem::exists(settings.path() / CardHealth::kLedgerFileName));
    // No segment is reported to this second service: its 50000 bytes can only come from the ledger
    // file.
    CardHealth health(setup);
    health.waitUntilDone();
    ASSERT_TRUE(health.status().wear);
    EXPECT_EQ(health.status().wear->bytesWritten, 50000) << "the count outlives the program";
}

}  // namespace
}  // namespace trovix
