#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Services/RecordsManager/Record.h"

namespace trovix {

// The order in which the loop's segments were recorded, kept beside them as one name a line, so
// that the loop's order survives a restart as it survives a clock set back or forward during a
// run: a segment's start (its name) follows the wall clock, its place in the journal does not.
class LoopJournal {
public:
    static constexpr const char* kFileName = ".order";
    // A journal larger than this is not one of ours (a name a line, a few thousand lines).
    static constexpr std::size_t kLargestFile = 4 * 1024 * 1024;

    explicit LoopJournal(std::filesystem::path file) : file_(std::move(file)) {}

    // Names in recorded order, oldest first; none when there is no readable journal.
    std::vector<std::string> read();
    void append(const std::string& name);
    // Rewrites it with just these names, oldest first (temporary file, then rename).
    void rewrite(const std::vector<std::string>& names);
    std::size_t lines() const { return lines_; }

    // `records` (any order) in recorded order, newest first: those the journal lists in its
    // order; each of the others (repaired after a crash, older than the journal) right after the
    // last listed one that started before it, as it was recorded after that one.
    static std::vector<Record> inRecordedOrder(std::vector<Record> records,
                                               const std::vector<std::string>& journal);

private:
    std::filesystem::path file_;
    std::size_t lines_ = 0;
};

}  // namespace trovix
