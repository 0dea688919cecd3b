#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Clock/WallClock.h"

namespace trovix {

// The append-only journal of finished segments, one JSON line an entry, each entry holding the
// hash of the one before, so that no entry can be changed, taken out or put in without breaking
// every hash after it. An entry's hash is the SHA-256 of its canonical form without the "hash"
// member (see CanonicalJson.h). The first entry (seq 0) names the device whose journal it is
// (after a loss of the whole file, it follows the declaration of that loss).
//
// A power cut mid-append leaves a line cut short. The bytes that do not continue the chain are
// never rewritten: the next writer declares them in an entry of kind "damaged" (their offset,
// length and SHA-256), chained to the last good entry, and goes on from there. The file only
// ever grows, so every earlier copy of it is a prefix of a later one, and the damage is said in
// the chain itself, where it cannot be hidden afterwards.
//
// The chain is not signed entry by entry: on its own it shows that it is whole, and a signed
// manifest anchors it (the hash of the entries a clip was cut from and of the head then), so
// that a journal rewritten after that no longer matches.
//
// Segments are found by content, not by place: an entry keeps the name the segment was
// registered with, and moving it from the loop to the saved ones changes neither that name nor
// its hash.
class SegmentHashChain {
public:
    static constexpr const char* kFileName = "segment-chain.jsonl";
    static constexpr const char* kGenesisPrevious =
        "0000000000000000000000000000000000000000000000000000000000000000";

    struct Entry {
        std::int64_t seq = 0;
        std::string kind;  // "device", "segment" or "damaged"
        std::string name;
        std::int64_t size = 0;
        std::string sha256;
        std::string start;     // UTC text, six decimals
        std::string duration;  // seconds, six decimals
        std::string previous;
        std::string hash;
        std::int64_t offset = 0;  // where the entry's line begins in the file
        // A "damaged" entry's stretch; a "device" entry's key and fingerprint.
        std::int64_t damagedOffset = 0;
        std::int64_t damagedLength = 0;
        std::string publicKey;
        std::string device;
    };

    // What a reading found: the entries that chain from the start, in order, and where the
    // chain stops when bytes after them do not continue it.
    struct Contents {
        std::vector<Entry> entries;
        std::int64_t validBytes = 0;  // through the last entry that chains
        std::int64_t fileBytes = 0;
        std::string problem;  // why the bytes after validBytes do not continue the chain
        bool readable = true;

        bool intact() const { return readable && validBytes == fileBytes; }
        const Entry* find(std::int64_t seq) const;
        // The newest segment entry with this content, whatever its file is called now.
        const Entry* findSegment(const std::string& sha256) const;
        std::size_t damagedStretches() const;
    };

    static Contents read(const std::filesystem::path& file);
    // Whether `line` (without its line end) is an entry whose hash is its own, and the entry.
    static std::optional<Entry> parseEntry(const std::string& line, std::string& problem);

    struct Device {
        std::string fingerprint;
        std::string publicKey;
    };
    SegmentHashChain(std::filesystem::path file, std::optional<Device> device,
                     std::shared_ptr<ILogWriter> log);

    // Appends a segment (after declaring a damaged tail and starting the chain where needed).
    // None, said in the log, when the journal cannot be written.
    std::optional<Entry> appendSegment(const std::string& name, std::int64_t size,
                                       const std::string& sha256, Date start, double duration);
    const std::filesystem::path& file() const { return file_; }

private:
    // Where the chain stands at the end of the file as this writer last saw it.
    struct Head {
        std::int64_t bytes = 0;
        std::int64_t nextSeq = 0;
        std::string lastHash;
    };
    // Reads the file when another writer changed it, declares a damaged tail, starts the chain
    // of an empty file. False when it cannot be written.
    bool prepare(int descriptor);
    // Gives `entry` its seq, the previous hash and its own, and writes it as one line.
    std::optional<Entry> write(int descriptor, nlohmann::json entry);

    std::filesystem::path file_;
    std::optional<Head> head_;
    std::optional<Device> device_;
    std::shared_ptr<ILogWriter> log_;
};

}  // namespace trovix
