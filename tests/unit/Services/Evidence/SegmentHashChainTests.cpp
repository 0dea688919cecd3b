/*
 * Tests the journal in which each entry carries the hash of the one before, and the service that
 * feeds it with segment digests. Most tests write a good journal with chainOf(), change its text,
 * and let SegmentHashChain::read() say how many entries still chain and whether the whole file is
 * intact. Others then append with a fresh writer to see how it goes on from what it finds: earlier
 * bytes stay, and a damaged stretch is declared by an entry of its own. The last two run
 * SegmentEvidence, which must be waited for before its journal is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "RecordingLogWriter.h"
#include "Services/Evidence/CanonicalJson.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/Evidence/SegmentHashChain.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecordingLogWriter;
using testing::TemporaryDirectory;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Looks like a SHA-256 in hex but tells its number at the end: 1 gives ...0b1 and 9 gives ...0d9.
// The last digit repeats after 10 and the letter after 6, so numbers up to 29 give different
// digests.
std::string digestOf(int n) {
    std::string digest(64, '0');
    digest[63] = static_cast<char>('0' + n % 10);
    digest[62] = static_cast<char>('a' + n % 6);
    return digest;
}

// A chain of `segments` segments written by a recorder with a key.
std::filesystem::path chainOf(const TemporaryDirectory& home, int segments,
                              const std::shared_ptr<ILogWriter>& log) {
    const auto file = home.path() / SegmentHashChain::kFileName;
    const auto key = DeviceKey::generate();
    // The device puts one entry in front of the segments, so the file has segments + 1 lines and
    // line n holds the segment numbered n - 1. The key is new at each call, so hashes differ
    // between runs and no test spells one out.
    SegmentHashChain chain(file, SegmentHashChain::Device{key.fingerprint(), key.publicKeyText()},
                           log);
    for (int index = 0; index < segments; ++index) {
        EXPECT_TRUE(chain.appendSegment(std::to_string(index) + ".mov", 1000 + index,
                                        digestOf(index), Date{100.0 * index}, 60.25));
    }
    return file;
}

// Each line keeps its line end, so joining the pieces gives back the same bytes. A rest without a
// line end becomes the last piece: "a\nb" splits into "a\n" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start + 1));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(SegmentHashChainTest, EachEntryHoldsTheHashOfTheOneBeforeAndTheFileOnlyGrows) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto file = chainOf(home, 2, log);
    const std::string before = readAll(file);
    // This writer has no device to announce and finds a started chain, so it adds just its
    // segment: one device entry, two segments and this one make four.
    SegmentHashChain(file, std::nullopt, log)
        .appendSegment("later.mov", 7, digestOf(7), Date{700.5}, 1.5);
    const std::string after = readAll(file);
    EXPECT_EQ(after.substr(0, before.size()), before);

    const auto contents = SegmentHashChain::read(file);
    ASSERT_TRUE(contents.intact()) << contents.problem;
    ASSERT_EQ(contents.entries.size(), 4u);
    EXPECT_EQ(contents.entries[0].kind, "device");
    EXPECT_FALSE(contents.entries[0].publicKey.empty());
    EXPECT_EQ(contents.entries[0].previous, SegmentHashChain::kGenesisPrevious);
    for (std::size_t index = 1; index < contents.entries.size(); ++index) {
        EXPECT_EQ(contents.entries[index].seq, static_cast<std::int64_t>(index));
        EXPECT_EQ(contents.entries[index].previous, contents.entries[index - 1].hash);
        EXPECT_NE(contents.entries[index].hash, contents.entries[index - 1].hash);
    }
    const auto& last = contents.entries.back();
    EXPECT_EQ(last.name, "later.mov");
    EXPECT_EQ(last.size, 7);
    EXPECT_EQ(last.sha256, digestOf(7));
    // Date counts seconds from the epoch the text starts at, so 700.5 is 11 minutes and 40.5
    // seconds later. Start and duration are both kept as text with six decimals.
    EXPECT_EQ(last.start, "2001-01-01T00:11:40.500000Z");
    EXPECT_EQ(last.duration, "1.500000");
    ASSERT_NE(contents.findSegment(digestOf(1)), nullptr);
    EXPECT_EQ(contents.findSegment(digestOf(1))->name, "1.mov");
    // The log is for trouble alone; appending to a healthy chain writes no line.
    EXPECT_TRUE(log->lines().empty());
}

// Changes that break the chain where they are made: reading stops at the last entry that still
// chains, whatever follows.
TEST(SegmentHashChainTest, AChangedRemovedOrMovedEntryEndsTheIntactChainBeforeIt) {
    struct Case {
        const char* name;
        std::function<std::string(std::vector<std::string>)> change;
        std::size_t entriesLeft;  // of the device entry and five segments
    };
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line;
        }
        return text;
    };
    // When the searched text is absent, find() gives npos and std::string::replace throws, so a
    // case that would change nothing cannot pass unnoticed.
    const auto replace = [](std::string line, const std::string& from, const std::string& to) {
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    const std::vector<Case> cases{
        {"a segment taken out",
         [&](auto lines) {
             lines.erase(lines.begin() + 3);
             return join(lines);
         },
         3},
        {"a segment's digest edited",
         [&](auto lines) {
             // The link to the entry before still holds here. It is the entry's own hash that no
             // longer fits its contents, so entries 0 and 1 are left.
             lines[2] = replace(lines[2], digestOf(1), digestOf(9));
             return join(lines);
         },
         2},
        {"a segment's size edited",
         [&](auto lines) {
             lines[4] = replace(lines[4], "\"size\":1003", "\"size\":1004");
             return join(lines);
         },
         4},
        {"two segments swapped",
         [&](auto lines) {
             // Both entries are unchanged in themselves, but the first one out of place names a
             // predecessor that does not stand before it.
             std::swap(lines[2], lines[3]);
             return join(lines);
         },
         2},
        {"the device entry taken out",
         [&](auto lines) {
             lines.erase(lines.begin());
             return join(lines);
         },
         0},
        {"a key given twice",
         [&](auto lines) {
             // A JSON reader that keeps the last of two equal keys would see the old contents and
             // find the old hash correct. The repeated key must therefore be refused as such, or
             // one line could be read in two ways.
             lines[5] = replace(lines[5], "{", "{\"size\":1,");
             return join(lines);
         },
         5},
        {"a segment given twice",
         [&](auto lines) {
             // The copy names the hash of entry 4 as its predecessor while it now follows entry 5,
             // so all six real entries stay and the copy is turned down.
             lines.insert(lines.begin() + 6, lines[5]);
             return join(lines);
         },
         6},
        {"a damaged stretch declared where there is none",
         [&](auto lines) {
             // Chains and hashes as a declaration should, but stands for no bytes.
             std::string problem;
             // parseEntry gets the line without its line end; the hash it returns is what the
             // forged entry has to name as its predecessor.
             const auto last =
                 SegmentHashChain::parseEntry(lines[5].substr(0, lines[5].size() - 1), problem);
             nlohmann::json declaration{{"kind", "damaged"}, {"offset", 0},
                                        {"length", 0},       {"sha256", signing::sha256Hex("")},
                                        {"seq", 6},          {"prev", last->hash}};
             // The right side of an assignment is evaluated first since C++17, so the digest is
             // taken while the declaration has no "hash" member yet, and the member is added after
             // that.
             declaration["hash"] = signing::sha256Hex(*evidence::canonical(declaration));
             lines.push_back(declaration.dump() + "\n");
             return join(lines);
         },
         6},
    };
    for (const auto& c : cases) {
        TemporaryDirectory home;
        // Every case starts from a fresh journal of six lines, so the line numbers used in the
        // changes hold.
        const auto file = chainOf(home, 5, std::make_shared<RecordingLogWriter>());
        writeAll(file, c.change(linesOf(readAll(file))));
        const auto contents = SegmentHashChain::read(file);
        EXPECT_FALSE(contents.intact()) << c.name;
        EXPECT_EQ(contents.entries.size(), c.entriesLeft) << c.name << ": " << contents.problem;
        EXPECT_FALSE(contents.problem.empty()) << c.name;
    }
}

// A power cut mid-append, or bytes after the last entry that are not one: the next writer keeps
// them as they are, declares them in the chain and goes on from the last good entry.
TEST(SegmentHashChainTest, ADamagedTailIsKeptDeclaredAndTheChainGoesOn) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
        std::size_t entriesKept;  // of the device entry and three segments
    };
    // The chain has four entries. Cutting 40 bytes spoils the last and leaves three, added bytes
    // leave all four, and keeping only 30 bytes does not even leave the device entry whole.
    const std::vector<Case> cases{
        {"the last line cut short",
         [](const std::string& text) { return text.substr(0, text.size() - 40); }, 3},
        {"a line of zeros after the last entry (a block written but not its data)",
         [](const std::string& text) { return text + std::string(512, '\0') + "\n"; }, 4},
        {"noise after the last entry, without a line end",
         [](const std::string& text) { return text + "{\"seq\":4,\"kind\":\"seg"; }, 4},
        {"everything but the first bytes lost",
         [](const std::string& text) { return text.substr(0, 30); }, 0},
    };
    for (const auto& c : cases) {
        TemporaryDirectory home;
        auto log = std::make_shared<RecordingLogWriter>();
        const auto file = chainOf(home, 3, log);
        const std::string damaged = c.damage(readAll(file));
        writeAll(file, damaged);

        const auto before = SegmentHashChain::read(file);
        EXPECT_FALSE(before.intact()) << c.name;
        ASSERT_EQ(before.entries.size(), c.entriesKept) << c.name << ": " << before.problem;

        // A different key from the one chainOf() used, as if another device went on with the same
        // journal.
        const auto key = DeviceKey::generate();
        SegmentHashChain(file, SegmentHashChain::Device{key.fingerprint(), key.publicKeyText()},
                         log)
            .appendSegment("after.mov", 5, digestOf(5), Date{900}, 2);
        const std::string after = readAll(file);
        // Repair works by adding alone: even the bytes that are no entry stay at their old
        // offsets, since the declaration refers to them by position and digest.
        EXPECT_EQ(after.substr(0, damaged.size()), damaged) << c.name << ": bytes rewritten";

        const auto contents = SegmentHashChain::read(file);
        ASSERT_TRUE(contents.intact()) << c.name << ": " << contents.problem;
        // At least the declaration and the new segment follow the kept entries. The bound is open
        // upwards because the writer may also enter its device between the two.
        ASSERT_GE(contents.entries.size(), c.entriesKept + 2) << c.name;
        const auto& declared = contents.entries[c.entriesKept];
        EXPECT_EQ(declared.kind, "damaged") << c.name;
        // The damaged stretch starts right where the last good entry ends, which is the count of
        // valid bytes read() gave before the repair.
        EXPECT_EQ(declared.damagedOffset, before.validBytes) << c.name;
        // The declaration chains to the last good entry across the damage. With none left it takes
        // the place of a first entry and names the genesis value.
        EXPECT_EQ(declared.previous, c.entriesKept == 0 ? SegmentHashChain::kGenesisPrevious
                                                        : before.entries.back().hash)
            << c.name;
        EXPECT_EQ(contents.entries.back().name, "after.mov") << c.name;
        EXPECT_EQ(contents.damagedStretches(), 1u) << c.name;
        if (c.entriesKept == 0) {
            EXPECT_EQ(contents.entries[1].kind, "device") << c.name;  // the chain starts again
        }
        const auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].level, LogLevel::warning) << c.name;
        EXPECT_NE(lines[0].message.find("declared damaged in entry"), std::string::npos)
            << lines[0].message;

        // Declared once: the writer after it finds an intact chain and says nothing.
        SegmentHashChain(file, std::nullopt, log)
            .appendSegment("later.mov", 6, digestOf(6), Date{}, 1);
        // Still one line: the warning written at the repair. A second repair would have added
        // another.
        EXPECT_EQ(log->lines().size(), 1u) << c.name;
        EXPECT_TRUE(SegmentHashChain::read(file).intact()) << c.name;
    }
}

// An entry that lost nothing but its line end is whole: the next writer closes its line and
// chains after it, declaring nothing.
TEST(SegmentHashChainTest, AnEntryThatLostOnlyItsLineEndIsKept) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto file = chainOf(home, 3, log);
    const std::string text = readAll(file);
    writeAll(file, text.substr(0, text.size() - 1));
    // read() is strict and calls even this file not intact, though the entry's text is complete;
    // making up for the line end is left to the next writer.
    EXPECT_FALSE(SegmentHashChain::read(file).intact());
    SegmentHashChain(file, std::nullopt, log).appendSegment("after.mov", 5, digestOf(5), Date{}, 2);
    const auto contents = SegmentHashChain::read(file);
    ASSERT_TRUE(contents.intact()) << contents.problem;
    ASSERT_EQ(contents.entries.size(), 5u);
    EXPECT_EQ(contents.damagedStretches(), 0u);
    EXPECT_EQ(contents.entries[3].name, "2.mov");
    // The old text including its final line end is back at the front of the file, so the missing
    // byte was added in its own place before the new entry.
    EXPECT_EQ(readAll(file).substr(0, text.size()), text);
    EXPECT_TRUE(log->lines().empty());
}

TEST(SegmentHashChainTest, ADeclarationThatDoesNotMatchTheDamagedBytesIsRefused) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto file = chainOf(home, 2, log);
    writeAll(file, readAll(file) + "garbage\n");
    SegmentHashChain(file, std::nullopt, log).appendSegment("after.mov", 5, digestOf(5), Date{}, 2);
    ASSERT_TRUE(SegmentHashChain::read(file).intact());
    // One byte of the declared stretch changed afterwards: its digest no longer holds.
    std::string text = readAll(file);
    // The length stays the same, so the offsets still fit and the digest in the declaration is the
    // only thing that can show the change. Reading then ends at the three entries before the
    // stretch.
    text[text.find("garbage")] = 'G';
    writeAll(file, text);
    const auto contents = SegmentHashChain::read(file);
    EXPECT_FALSE(contents.intact());
    EXPECT_EQ(contents.entries.size(), 3u);
}

TEST(SegmentHashChainTest, TwoWritersOnOneJournalEachContinueTheOthersChain) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto file = home.path() / SegmentHashChain::kFileName;
    // Both writers exist before anything is written, so neither may rely on the end it saw when it
    // was built: for "c.mov" the first has to chain to the entry the second has added meanwhile.
    SegmentHashChain first(file, std::nullopt, log);
    SegmentHashChain second(file, std::nullopt, log);
    first.appendSegment("a.mov", 1, digestOf(1), Date{}, 1);
    second.appendSegment("b.mov", 2, digestOf(2), Date{}, 1);
    first.appendSegment("c.mov", 3, digestOf(3), Date{}, 1);
    const auto contents = SegmentHashChain::read(file);
    ASSERT_TRUE(contents.intact()) << contents.problem;
    // Three segments make four entries, as a new journal gets an opening entry even from a writer
    // without a device.
    ASSERT_EQ(contents.entries.size(), 4u);
    EXPECT_EQ(contents.entries[3].name, "c.mov");
    EXPECT_TRUE(log->lines().empty());
}

// The loop may trim or move a segment right after it is registered, before its turn to be
// hashed comes: it is hashed as it was registered all the same.
TEST(SegmentEvidenceTest, ASegmentGoneBeforeItsTurnIsStillHashedAsRegistered) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto journal = home.path() / SegmentHashChain::kFileName;
    SegmentEvidence evidence(journal, DeviceKey::generate(), "test", log);
    const auto trimmed = home.path() / "820605080.461234-=-10.504025.mov";
    const auto moved = home.path() / "820605091.000000-=-10.000000.mov";
    writeAll(trimmed, "the first segment's bytes");
    writeAll(moved, std::string(3 << 20, 'x'));  // more than one read
    evidence.segmentRegistered(Record{trimmed, Date{820605080.461234}, 10.504025});
    evidence.segmentRegistered(Record{moved, Date{820605091}, 10});
    // From here on neither old path leads to its file, so the bytes can be reached only if
    // segmentRegistered() took hold of both files before it returned. On POSIX an open file stays
    // readable after it is removed or renamed.
    std::filesystem::remove(trimmed);
    std::filesystem::create_directory(home.path() / ".dc");
    std::filesystem::rename(moved, home.path() / ".dc" / moved.filename());
    // Hashing goes on after registration returns, so the journal is complete only once this call
    // has come back.
    evidence.waitUntilDone();

    const auto contents = SegmentHashChain::read(journal);
    ASSERT_TRUE(contents.intact()) << contents.problem;
    ASSERT_EQ(contents.entries.size(), 3u);
    EXPECT_EQ(contents.entries[1].name, trimmed.filename());
    // The text written above is 25 characters long; size and digest describe the removed file, not
    // an empty one.
    EXPECT_EQ(contents.entries[1].size, 25);
    EXPECT_EQ(contents.entries[1].sha256, signing::sha256Hex("the first segment's bytes"));
    // The start comes from the record with its six decimals kept: .461234 is neither rounded to
    // milliseconds nor cut.
    EXPECT_EQ(contents.entries[1].start, "2027-01-02T17:51:20.461234Z");
    EXPECT_EQ(contents.entries[1].duration, "10.504025");
    EXPECT_EQ(contents.entries[2].size, 3 << 20);
    EXPECT_EQ(contents.entries[2].sha256, signing::sha256Hex(std::string(3 << 20, 'x')));
}

TEST(SegmentEvidenceTest, ASegmentThatCannotBeOpenedIsSaidAndLeftOutOfTheChain) {
    TemporaryDirectory home;
    auto log = std::make_shared<RecordingLogWriter>();
    const auto journal = home.path() / SegmentHashChain::kFileName;
    SegmentEvidence evidence(journal, std::nullopt, "test", log);
    evidence.segmentRegistered(Record{home.path() / "missing.mov", Date{}, 1});
    evidence.waitUntilDone();
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].message.find("missing.mov cannot be opened"), std::string::npos);
    // Not even the opening entry is written before there is a segment to append, so no journal
    // appears.
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace trovix
