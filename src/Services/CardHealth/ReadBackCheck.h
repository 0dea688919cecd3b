#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/Evidence/SegmentHashChain.h"

namespace trovix {

// What a read-back of a finished segment found.
struct ReadBackResult {
    enum class Outcome { passed, mismatch, unreadable };
    Outcome outcome = Outcome::passed;
    std::string name;  // the segment's file name
    Date time;         // when it was read
    std::int64_t bytes = 0;
    double seconds = 0;  // how long the reading took
    std::string detail;  // why it did not pass

    bool operator==(const ReadBackResult&) const = default;
};

// Reads a finished segment back from the card and compares its SHA-256 with the one the
// segment chain took when the segment was registered: a card that returns other bytes than it
// was given fails here, while the recorder still has a chance to say so. A segment deleted
// since (the loop trimmed it) is passed over without a word; a segment still being written is
// never read. The newest segment of the chain is left for the next time, so that the card
// has written it out before it is read. Only the journal's end is read (kTailBytes, some
// thousand segments: the card's health now, not years ago), so that a check costs the same
// after a year of recording as on the first day.
class ReadBackCheck {
public:
    using IsOpen = std::function<bool(const std::filesystem::path&)>;
    using Clock = std::function<Date()>;
    // `journal`: the segment chain; `folders`: where its segments may be now (the loop's and
    // the saved ones).
    ReadBackCheck(std::filesystem::path journal, std::vector<std::filesystem::path> folders,
                  IsOpen isOpen, Clock clock);

    static constexpr std::int64_t kTailBytes = 1 << 20;

    // Reads the newest segment not yet read; none when there is none to read.
    std::optional<ReadBackResult> checkNext();

    // The journal's entries, oldest first, in its last `bytes`: each one whole and holding its
    // own hash (the chain's links are the verifier's to check).
    static std::vector<SegmentHashChain::Entry> tailOf(const std::filesystem::path& journal,
                                                       std::int64_t bytes);

private:
    std::filesystem::path journal_;
    std::vector<std::filesystem::path> folders_;
    IsOpen isOpen_;
    Clock clock_;
    std::set<std::int64_t> checked_;  // seqs of the entries in the tail read already
};

}  // namespace trovix
