/*
 * Picks a finished segment from the end of the journal, reads its file again and compares size and
 * hash with the journal's entry. tailOf() parses the last part of the journal, and checkNext()
 * walks those entries from newest to oldest until one file has been read. The sequence numbers
 * already dealt with are remembered between calls, in memory, so repeated calls work backwards
 * through the tail.
 */
#include "Services/CardHealth/ReadBackCheck.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "Platform/Security/FileDigest.h"

namespace trovix {

ReadBackCheck::ReadBackCheck(std::filesystem::path journal,
                             std::vector<std::filesystem::path> folders, IsOpen isOpen, Clock clock)
    : journal_(std::move(journal)),
      folders_(std::move(folders)),
      isOpen_(std::move(isOpen)),
      clock_(std::move(clock)) {}

std::vector<SegmentHashChain::Entry> ReadBackCheck::tailOf(const std::filesystem::path& journal,
                                                           std::int64_t bytes) {
    std::vector<SegmentHashChain::Entry> entries;
    std::ifstream in(journal, std::ios::binary);
    if (!in) {
        return entries;
    }
    in.seekg(0, std::ios::end);
    const std::int64_t size = in.tellg();
    const std::int64_t from = std::max<std::int64_t>(0, size - bytes);
    in.seekg(from);
    std::string line;
    std::int64_t position = from;
    // Begun mid-file, the first line is a piece of one: skipped.
    if (from > 0 && std::getline(in, line)) {
        // getline() drops the newline, hence the 1 added. Starting at byte 100 with 40 characters
        // left of the cut line, the next line begins at 141.
        position += static_cast<std::int64_t>(line.size()) + 1;
    }
    while (std::getline(in, line)) {
        std::string problem;
        // A line that does not parse is left out, but its length still counts, so later offsets
        // stay right.
        if (auto entry = SegmentHashChain::parseEntry(line, problem)) {
            entry->offset = position;
            entries.push_back(std::move(*entry));
        }
        position += static_cast<std::int64_t>(line.size()) + 1;
    }
    return entries;
}

// With segments 7, 8 and 9 in the chain and none checked, the first call reads 8 and the next 7.
// Once 10 is added, 9 is no longer the newest and is read next.
std::optional<ReadBackResult> ReadBackCheck::checkNext() {
    const auto entries = tailOf(journal_, kTailBytes);
    // What left the tail will not be asked of again.
    if (!entries.empty()) {
        // Keeps the set from growing with the journal: numbers below the tail's oldest entry are
        // forgotten.
        checked_.erase(checked_.begin(), checked_.lower_bound(entries.front().seq));
    }
    bool newest = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->kind != "segment") {
            continue;
        }
        if (newest) {
            newest = false;
            continue;
        }
        // A name from the journal is only ever looked up as a plain file name in our folders.
        const std::filesystem::path name(entry->name);
        // A name with a folder part differs from its own filename(), so a path such as ../x is
        // passed over.
        if (checked_.contains(entry->seq) || name.filename() != name || name.empty() ||
            entry->name == "." || entry->name == "..") {
            continue;
        }
        std::optional<std::filesystem::path> file;
        for (const auto& folder : folders_) {
            std::error_code error;
            if (std::filesystem::is_regular_file(folder / name, error)) {
                file = folder / name;
                break;
            }
        }
        if (!file) {
            checked_.insert(entry->seq);  // deleted since: nothing to say
            continue;
        }
        if (isOpen_ && isOpen_(*file)) {
            continue;  // asked again next time, once it is closed
        }
        ReadBackResult result;
        result.name = entry->name;
        result.time = clock_ ? clock_() : Date{};
        std::string error;
        // A steady clock, so a wall clock set during the read does not distort the duration.
        const auto started = std::chrono::steady_clock::now();
        const auto digest = digestFromDevice(*file, error);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::error_code gone;
        // A failed read of a file that no longer exists says nothing about the card, so the search
        // goes on with an older segment.
        if (!digest && !std::filesystem::exists(*file, gone)) {
            checked_.insert(entry->seq);  // deleted while it was being opened
            continue;
        }
        // Marked before the outcome is known, so a segment that fails is reported once and not at
        // each later check.
        checked_.insert(entry->seq);
        if (!digest) {
            result.outcome = ReadBackResult::Outcome::unreadable;
            result.detail = error;
            return result;
        }
        result.bytes = digest->size;
        // The outcome starts as passed and changes only when size or hash differs.
        if (digest->size != entry->size || digest->sha256 != entry->sha256) {
            result.outcome = ReadBackResult::Outcome::mismatch;
            result.detail = "read " + std::to_string(digest->size) + " bytes hashing to " +
                            digest->sha256 + ", written " + std::to_string(entry->size) +
                            " bytes hashing to " + entry->sha256;
        }
        return result;
    }
    return std::nullopt;
}

}  // namespace trovix
