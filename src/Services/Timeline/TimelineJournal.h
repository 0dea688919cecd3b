#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"

namespace trovix {

// What the recorder knew when recording began or ended: the cause a later gap is told by.
struct TimelineEvent {
    enum class Kind {
        recording,   // a chain of segments began
        stop,        // the driver stopped it (or the program was told to end)
        cameraLost,  // the capture watchdog heard no frames
        storage,     // the video folder was full, missing or not writable
        parking,     // parking mode began or ended
    };
    Date time;
    Kind kind = Kind::recording;

    bool operator==(const TimelineEvent&) const = default;

    // The journal's word for it ("camera-lost"); none for a word that is not one.
    static const char* word(Kind kind);
    static std::optional<Kind> kindOf(const std::string& word);
};

// The frames a segment should hold by the capture clock and those its writer was handed.
struct SegmentFrames {
    Date start;
    std::string name;  // its file's name, the same in the loop and among the saved ones
    std::uint64_t expected = 0;
    std::uint64_t written = 0;

    bool operator==(const SegmentFrames&) const = default;
};

// The events of recording, kept beside the loop as one "<seconds since 2001> <word>" line each,
// appended as they happen: a process that is killed leaves a "recording" line with no end, which
// is how the gap after it is known to be a power cut or a crash. Each finished segment adds
// "<start> frames <expected> <written> <name>". A line is written whole in one call, so a cut
// can only leave a last line unfinished, which is skipped.
class TimelineJournal {
public:
    static constexpr const char* kFileName = ".timeline";
    // Larger than this is not ours: a line per start and stop is a few kilobytes a year.
    static constexpr std::size_t kLargestFile = 1024 * 1024;
    // Rewritten down to the newest half once it holds this many.
    static constexpr std::size_t kMostEvents = 2000;

    struct Contents {
        std::vector<TimelineEvent> events;            // in the order written
        std::map<std::string, SegmentFrames> frames;  // by segment name
        std::size_t damagedLines = 0;                 // lines that are not events: skipped
        bool refused = false;                         // not a regular file of a sane size: not read
    };

    explicit TimelineJournal(std::filesystem::path file) : file_(std::move(file)) {}
    // The journal in `folder` (the loop's).
    static TimelineJournal in(const std::filesystem::path& folder) {
        return TimelineJournal(folder / kFileName);
    }

    const std::filesystem::path& file() const { return file_; }
    Contents read() const;
    // Appends the event, with any earlier ones that could not be written (the folder was gone);
    // false while they cannot be.
    bool append(const TimelineEvent& event);
    bool appendFrames(const SegmentFrames& frames);
    // Events not yet on disk.
    const std::vector<TimelineEvent>& unwritten() const { return unwritten_; }

private:
    bool write(const std::string& lines);
    bool appendLine(std::string line);
    void compactIfLarge();

    std::filesystem::path file_;
    std::vector<TimelineEvent> unwritten_;
    std::vector<std::string> unwrittenLines_;  // the same events' lines, and frames lines
    std::size_t appended_ = 0;
};

}  // namespace trovix
