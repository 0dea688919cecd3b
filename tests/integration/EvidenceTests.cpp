// A clip of real recorded footage, its signed manifest and the recorder's segment chain, checked
// by the trovix-verify command as a third party would: the untouched files pass, and each kind
// of change is refused with its reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "RecorderHarness.h"
#include "RecordingLogWriter.h"
#include "Services/Evidence/CanonicalJson.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/Evidence/SegmentHashChain.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using nlohmann::json;
using testing::RecorderProcess;
using testing::RecordingLogWriter;
using testing::TemporaryDirectory;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Single quotes stop the shell from changing the text; a quote in it closes the word, adds an
// escaped quote and opens the word again, so it's becomes 'it'\''s'. The clip's name has spaces
// and would otherwise split into several arguments.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// exit is -1 for a command ended by a signal, which equals none of the codes expected below.
struct VerifyRun {
    int exit = -1;
    std::string output;
};

VerifyRun verify(const std::vector<std::string>& arguments) {
    std::string command = quoted(TROVIX_VERIFY);
    for (const auto& argument : arguments) {
        command += " " + quoted(argument);
    }
    VerifyRun run;
    // popen hands over standard output only, so standard error is joined to it and a message is
    // found whichever of the two it went to.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Expects each line to end in a newline, as joined() writes them: "a\nb\n" gives a and b, with no
// empty third line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Taken by value, so the caller's manifest keeps its signature. The whole signature object goes,
// since the signed text cannot contain the signature made from it.
json withoutSignature(json manifest) {
    manifest.erase("signature");
    return manifest;
}

// Replaces only the signature's value, so a case decides separately whose key signs and whose key
// the manifest names. It has to come after the other edits, as it signs the manifest as it stands.
void signWith(json& manifest, const DeviceKey& key) {
    manifest["signature"]["value"] =
        signing::toBase64(key.sign(*evidence::canonical(withoutSignature(manifest))));
}

// Gives each entry from `from` on the hash of the one before and its own again, as someone
// rewriting the journal after changing an entry would.
std::vector<std::string> rechained(std::vector<std::string> lines, std::size_t from) {
    // from has to be at least 1, since each entry needs one before it. Going upwards matters: the
    // line before has just been rewritten, so its new hash is carried on to the end.
    for (std::size_t index = from; index < lines.size(); ++index) {
        json entry = json::parse(lines[index]);
        entry["prev"] = json::parse(lines[index - 1])["hash"];
        // An entry's hash covers the entry without its hash member but with its new prev, so the
        // old hash has to go before the new one is made.
        entry.erase("hash");
        entry["hash"] = signing::sha256Hex(*evidence::canonical(entry));
        lines[index] = entry.dump();
    }
    return lines;
}

// The recording every case starts from: three segments of the test camera, a clip (a copy of
// the second segment, named as clips are) and its manifest, whose sources are the second and
// third segments; the second was saved (moved out of the loop) before the manifest was made.
class EvidenceTest : public ::testing::Test {
protected:
    // Recorded once for the suite because the footage takes real time to make. The tests share the
    // result and must leave it unchanged, so the cases below edit copies.
    static void SetUpTestSuite() {
        home_ = new TemporaryDirectory;
        const auto& home = home_->path();
        testing::storeSettings(home, 10);
        {
            RecorderProcess recorder(TROVIX_RECORD, home,
                                     {"--camera", "test", "--audio", "none", "--gps", "none",
                                      "--renderer", "software", "--segment-seconds", "2"});
            // Some 7 s at 30 frames a second: three segments and a part.
            ASSERT_TRUE(recorder.waitForFramesWritten(200, 60)) << recorder.output();
            // The recorder has exited before its files are looked at, so the last segment is
            // finished and nothing moves during the steps below.
            ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
        }
        const auto segments = testing::temporarySegments(home);
        ASSERT_GE(segments.size(), 3u);
        const auto documents = home / "Documents";
        journal_ = new std::filesystem::path(SegmentEvidence::journalIn(documents));
        const auto saved = documents / ".dc" / segments[1].file.filename();
        // Moved before the records are read, so that the first source has its saved path. The file
        // name and the bytes stay the same, and the journal entry can still be matched.
        std::filesystem::rename(segments[1].file, saved);
        sources_ =
            new std::vector<Record>{*Record::fromFile(saved), *Record::fromFile(segments[2].file)};
        clip_ = new std::filesystem::path(home / "Trovix 2027-01-02 18-00-47 impact 4.1 g.mp4");
        std::filesystem::copy_file(saved, *clip_);

        RecordingLogWriter log;
        // Loaded from the recorder's own home, so that the manifest is signed by the device whose
        // entry opens the journal. With another key even the untouched files would be refused.
        key_ = new DeviceKey(
            *DeviceKey::loadOrCreate(home / "Preferences" / DeviceKey::kFileName, log));
        EvidenceMoment moment{Date{sources_->front().start.timeIntervalSinceReferenceDate + 1},
                              "impact", Coordinate{52.520008, 13.404954}, 13.9, 4.1};
        std::string error;
        ASSERT_TRUE(EvidenceManifest(*key_, *journal_, "0.1.0 (7)")
                        .write(*clip_, *sources_, moment, EvidenceManifest::fileFor(*clip_), error))
            << error;
    }
    static void TearDownTestSuite() {
        delete key_;
        delete clip_;
        delete sources_;
        delete journal_;
        delete home_;
    }

    static inline TemporaryDirectory* home_ = nullptr;
    static inline std::filesystem::path* journal_ = nullptr;
    static inline std::filesystem::path* clip_ = nullptr;
    static inline std::vector<Record>* sources_ = nullptr;
    static inline DeviceKey* key_ = nullptr;
};

TEST_F(EvidenceTest, TheManifestDescribesTheClipItsSourcesAndTheirPlaceInTheChain) {
    const json manifest = json::parse(readAll(EvidenceManifest::fileFor(*clip_)));
    EXPECT_EQ(manifest["device"]["id"], key_->fingerprint());
    EXPECT_EQ(manifest["recorder"]["version"], "0.1.0 (7)");
    EXPECT_EQ(manifest["clip"]["name"], clip_->filename().string());
    EXPECT_EQ(manifest["clip"]["size"], std::filesystem::file_size(*clip_));
    EXPECT_EQ(manifest["moment"]["reason"], "impact");
    EXPECT_EQ(manifest["moment"]["latitude"], "52.520008");
    // 13.9 m/s times 3.6 is 50.04 km/h, written with one decimal; the peak of 4.1 has two. The
    // values are strings, so their digits are compared exactly.
    EXPECT_EQ(manifest["moment"]["speed_kmh"], "50.0");
    EXPECT_EQ(manifest["moment"]["impact_peak_g"], "4.10");
    // With four segments recorded and one moved away, three are left in the loop; the moved one
    // and the device entry are the 2 added to the count below, five entries in all.
    const auto chain = SegmentHashChain::read(*journal_);
    ASSERT_TRUE(chain.intact()) << chain.problem;
    // The device entry, then each segment the recorder finished, the last one too.
    EXPECT_EQ(chain.entries.size(), testing::temporarySegments(home_->path()).size() + 2);
    ASSERT_EQ(manifest["sources"].size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        const auto& source = manifest["sources"][index];
        const auto* entry = chain.find(source["chain_seq"].get<std::int64_t>());
        ASSERT_NE(entry, nullptr);
        // Found by content although the first was moved to the saved ones.
        EXPECT_EQ(entry->name, (*sources_)[index].file.filename().string());
        EXPECT_EQ(entry->sha256, source["sha256"]);
        EXPECT_EQ(source["start_utc"], entry->start);
        EXPECT_TRUE(source["start_local"].get<std::string>().starts_with(
            source["start_utc"].get<std::string>().substr(0, 4)));
    }
    // The manifest pins the chain at its last source by number and hash. Each entry's hash depends
    // on the one before, so this one covers all entries up to it.
    EXPECT_EQ(manifest["chain"]["last_seq"], manifest["sources"][1]["chain_seq"]);
    EXPECT_EQ(manifest["chain"]["hash_at_last"],
              chain.find(manifest["chain"]["last_seq"].get<std::int64_t>())->hash);
}

TEST_F(EvidenceTest, TrovixVerifyAcceptsTheUntouchedFilesAndRefusesEachChange) {
    struct Case {
        // More than a label: the loop compares it to find the case with the doubled key, so that
        // name has to be the same in both places.
        const char* name;
        std::function<void(std::string& clip, json& manifest, std::vector<std::string>& journal)>
            change;
        int exit;
        const char* said;
        bool withJournal = true;
    };
    const auto other = DeviceKey::generate();
    const std::vector<Case> cases{
        {"untouched", [](auto&, auto&, auto&) {}, 0, "intact:"},
        {"untouched, without the journal", [](auto&, auto&, auto&) {}, 0, "intact:", false},
        {"the manifest pretty-printed differently, its keys in another order",
         [](auto&, json& manifest, auto&) { manifest = json::parse(manifest.dump()); }, 0,
         "intact:"},
        {"a byte of the clip flipped",
         [](std::string& clip, auto&, auto&) { clip[clip.size() / 2] ^= 0x01; }, 1,
         "SHA-256 is not the one"},
        {"the clip cut short by a byte", [](std::string& clip, auto&, auto&) { clip.pop_back(); },
         1, "bytes, not the"},
        {"the moment's time edited",
         [](auto&, json& manifest, auto&) {
             manifest["moment"]["time_utc"] = "2027-01-02T18:00:47.000000Z";
         },
         1, "signature does not match"},
        {"a source's local time edited",
         [](auto&, json& manifest, auto&) {
             manifest["sources"][0]["start_local"] = "2027-01-02T19:00:00.000000+01:00";
         },
         1, "signature does not match"},
        {"a key given twice in the manifest",
         [](auto&, json& manifest, auto&) { manifest["moment"]["reason"] = "protect"; }, 1,
         "given twice"},
        {"signed by another device's key, naming this device",
         [&](auto&, json& manifest, auto&) { signWith(manifest, other); }, 1,
         "signature does not match"},
        {"signed by another device, naming that device, when this one is expected",
         [&](auto&, json& manifest, auto&) {
             // Id and key are replaced together and the signature is made anew, so the manifest
             // agrees with itself. Only the fingerprint passed with --device shows that it is the
             // wrong device.
             manifest["device"] = {{"id", other.fingerprint()},
                                   {"public_key", other.publicKeyText()}};
             signWith(manifest, other);
         },
         1, "not by"},
        {"a device id that is not its key's",
         [&](auto&, json& manifest, auto&) {
             // Signed again with the right key, so the signature holds and the mismatch between id
             // and public key is what is left to refuse.
             manifest["device"]["id"] = other.fingerprint();
             signWith(manifest, *key_);
         },
         1, "is not the fingerprint"},
        {"a source segment taken out of the chain",
         [](auto&, json& manifest, std::vector<std::string>& journal) {
             journal.erase(journal.begin() + manifest["sources"][0]["chain_seq"].get<int>());
         },
         1, "is not entry"},
        {"the segment before the sources taken out of the chain",
         [](auto&, auto&, std::vector<std::string>& journal) {
             journal.erase(journal.begin() + 1);
         },
         1, "is not entry"},
        {"an entry in the middle edited",
         [](auto&, auto&, std::vector<std::string>& journal) {
             json entry = json::parse(journal[1]);
             // The entry's hash is left as it was and no longer fits the content.
             entry["size"] = entry["size"].get<std::int64_t>() + 1;
             journal[1] = entry.dump();
         },
         1, "is not entry"},
        {"an entry in the middle edited and the chain after it rewritten to match",
         [](auto&, auto&, std::vector<std::string>& journal) {
             json entry = json::parse(journal[1]);
             entry["sha256"] = std::string(64, 'f');
             journal[1] = entry.dump();
             journal = rechained(journal, 1);
         },
         1, "as it was when the clip was made"},
        {"the journal of another device",
         [&](auto&, auto&, std::vector<std::string>& journal) {
             json device = json::parse(journal[0]);
             device["public_key"] = other.publicKeyText();
             device["device"] = other.fingerprint();
             device.erase("hash");
             // The device entry is hashed here because rechained() starts after it and takes this
             // hash as the first prev.
             device["hash"] = signing::sha256Hex(*evidence::canonical(device));
             journal[0] = device.dump();
             journal = rechained(journal, 1);
         },
         1, "chain of device"},
        {"a power cut after the last entry (a cut line)",
         [](auto&, auto&, std::vector<std::string>& journal) {
             // The cut comes after the entries the manifest refers to, so the clip can still be
             // proved and the exit code stays 0, while the output mentions where the chain stops.
             journal.push_back("{\"duration\":\"2.0");
         },
         0, "the journal's chain stops"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory work;
        std::string clip = readAll(*clip_);
        json manifest = json::parse(readAll(EvidenceManifest::fileFor(*clip_)));
        auto journal = linesOf(readAll(*journal_));
        c.change(clip, manifest, journal);
        const auto clipFile = work.path() / clip_->filename();
        const auto manifestFile = EvidenceManifest::fileFor(clipFile);
        const auto journalFile = work.path() / SegmentHashChain::kFileName;
        writeAll(clipFile, clip);
        std::string manifestText = manifest.dump(2);
        // A json object holds each key once, so a doubled key can be made only in the text, after
        // the dump.
        if (std::string(c.name) == "a key given twice in the manifest") {
            // A second "reason" placed before the signed one, which a reader may take instead.
            manifestText.replace(manifestText.find("\"reason\""), 0, "\"reason\": \"impact\",");
        }
        writeAll(manifestFile, manifestText);
        writeAll(journalFile, joined(journal));
        std::vector<std::string> arguments{"--device", key_->fingerprint()};
        if (c.withJournal) {
            arguments.insert(arguments.end(), {"--journal", journalFile.string()});
        }
        arguments.insert(arguments.end(), {clipFile.string(), manifestFile.string()});
        const VerifyRun run = verify(arguments);
        EXPECT_EQ(run.exit, c.exit) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.name << "\n" << run.output;
        if (c.exit == 0) {
            EXPECT_NE(run.output.find("from device " + key_->fingerprint()), std::string::npos)
                << run.output;
        } else {
            EXPECT_NE(run.output.find("not intact"), std::string::npos) << run.output;
        }
    }
}

TEST_F(EvidenceTest, TrovixVerifyRefusesWrongUseAndFilesThatAreNotThere) {
    // Exit 2 is for wrong use, here a missing manifest argument; 1 is for files that were named
    // properly but refused.
    EXPECT_EQ(verify({clip_->string()}).exit, 2);
    EXPECT_EQ(verify({"--colour", clip_->string(), clip_->string()}).exit, 2);
    const VerifyRun missing = verify(
        {(home_->path() / "nothing.mp4").string(), EvidenceManifest::fileFor(*clip_).string()});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.output.find("cannot be read"), std::string::npos) << missing.output;
    // The clip is passed as the manifest too, so bytes that are not JSON have to end in a message
    // and exit 1.
    const VerifyRun notManifest = verify({clip_->string(), clip_->string()});
    EXPECT_EQ(notManifest.exit, 1);
    EXPECT_NE(notManifest.output.find("not one"), std::string::npos) << notManifest.output;
}

}  // namespace
}  // namespace trovix
