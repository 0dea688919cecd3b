/*
 * Stores recording events and segment frame counts as text lines in one file, and reads them back.
 * Both append calls queue their line in memory and then try to write the whole queue at once. The
 * queue is emptied only when that write succeeds, so a failed line goes out with the next append,
 * in order. Reading offers a line to the event parser first, then to the frames parser, and counts
 * what neither accepts. Now and then a successful append also trims the file to its newest lines.
 * Nothing here takes a lock, so calls on one journal must not overlap.
 */
#include "Services/Timeline/TimelineJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace trovix {
namespace {

struct Word {
    TimelineEvent::Kind kind;
    const char* text;
};
// Serves both writing and reading: if a text changes here, lines already on disk with the old word
// no longer read as events.
constexpr std::array<Word, 5> kWords{{
    {TimelineEvent::Kind::recording, "recording"},
    {TimelineEvent::Kind::stop, "stop"},
    {TimelineEvent::Kind::cameraLost, "camera-lost"},
    {TimelineEvent::Kind::storage, "storage"},
    {TimelineEvent::Kind::parking, "parking"},
}};

// Six decimals, as segment names have: an event said just before a segment's name was made
// never reads as after it.
std::string lineOf(const TimelineEvent& event) {
    // Ample for a time such as 800000000.123456 (16 characters), a blank, the longest word (11)
    // and the line end: 29 in all.
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %s\n", event.time.timeIntervalSinceReferenceDate,
                  TimelineEvent::word(event.kind));
    return line;
}

// The whole rest after the first blank must be a known word, so a frames line gives nothing here
// and is left for `framesOf`.
std::optional<TimelineEvent> eventOf(const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos || space == 0) {
        return std::nullopt;
    }
    double seconds = 0;
    const char* begin = line.data();
    const auto [end, error] = std::from_chars(begin, begin + space, seconds);
    // `from_chars` also accepts "inf" and "nan", hence the finite check; the end check turns away
    // a number with something stuck to it, as "12x".
    if (error != std::errc() || end != begin + space || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    const auto kind = TimelineEvent::kindOf(line.substr(space + 1));
    if (!kind) {
        return std::nullopt;
    }
    return TimelineEvent{Date{seconds}, *kind};
}

// The number must fill the whole text. For the unsigned counts a minus sign or a value beyond 64
// bits fails too.
template <typename Number>
bool parsed(const std::string& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "<start> frames <expected> <written> <name>".
std::optional<SegmentFrames> framesOf(const std::string& line) {
    std::istringstream in(line);
    std::string start;
    std::string word;
    std::string expected;
    std::string written;
    std::string name;
    std::string rest;
    if (!(in >> start >> word >> expected >> written >> name) || word != "frames" || (in >> rest)) {
        return std::nullopt;  // a name holds no blank
    }
    SegmentFrames frames;
    double seconds = 0;
    if (!parsed(start, seconds) || !std::isfinite(seconds) || !parsed(expected, frames.expected) ||
        !parsed(written, frames.written)) {
        return std::nullopt;
    }
    frames.start = Date{seconds};
    frames.name = name;
    return frames;
}

}  // namespace

const char* TimelineEvent::word(Kind kind) {
    for (const Word& word : kWords) {
        if (word.kind == kind) {
            return word.text;
        }
    }
    return "recording";
}

std::optional<TimelineEvent::Kind> TimelineEvent::kindOf(const std::string& text) {
    for (const Word& word : kWords) {
        if (text == word.text) {
            return word.kind;
        }
    }
    return std::nullopt;
}

// Gives what is on disk; events still waiting in `unwritten()` are not among them.
TimelineJournal::Contents TimelineJournal::read() const {
    Contents contents;
    std::error_code error;
    // Looks at the link itself and not its target, so a symbolic link counts as no regular file
    // and is refused below.
    const auto status = std::filesystem::symlink_status(file_, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return contents;  // nothing recorded here yet, or recorded before there was a journal
    }
    if (status.type() != std::filesystem::file_type::regular ||
        std::filesystem::file_size(file_, error) > kLargestFile || error) {
        contents.refused = true;
        return contents;
    }
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (const auto event = eventOf(line)) {
            contents.events.push_back(*event);
        } else if (const auto frames = framesOf(line)) {
            // A later line for the same segment name replaces the earlier one.
            contents.frames[frames->name] = *frames;
        } else {
            ++contents.damagedLines;
        }
    }
    return contents;
}

bool TimelineJournal::write(const std::string& lines) {
    // One write of whole lines, opened without following a link: a cut leaves at most a part of
    // the last line, and a link planted in the loop's folder writes nowhere else.
    const int fd =
        ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // A line a cut left unfinished is ended first, so that it does not swallow this one.
    std::string out = lines;
    // Reading the last byte is why the file is opened for reading too. An empty file leaves `last`
    // as a line end and nothing is added. After a torn "123.5 sto" the output starts with a line
    // end, so the torn part becomes one damaged line of its own.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') {
        out.insert(out.begin(), '\n');
    }
    const ssize_t written = ::write(fd, out.data(), out.size());
    ::close(fd);
    // A short count, as on a full disk, is a failure: `appendLine` then keeps its queue.
    return written == static_cast<ssize_t>(out.size());
}

bool TimelineJournal::append(const TimelineEvent& event) {
    unwritten_.push_back(event);
    return appendLine(lineOf(event));
}

bool TimelineJournal::appendFrames(const SegmentFrames& frames) {
    // Two 64-bit counts take up to 20 digits each, which fits beside the time; the name has no
    // such bound and is joined outside the buffer.
    char head[96];
    std::snprintf(head, sizeof head, "%.6f frames %llu %llu ",
                  frames.start.timeIntervalSinceReferenceDate,
                  static_cast<unsigned long long>(frames.expected),
                  static_cast<unsigned long long>(frames.written));
    return appendLine(head + frames.name + "\n");
}

bool TimelineJournal::appendLine(std::string line) {
    unwrittenLines_.push_back(std::move(line));
    std::string lines;
    for (const std::string& pending : unwrittenLines_) {
        lines += pending;
    }
    if (!write(lines)) {
        return false;
    }
    appended_ += unwrittenLines_.size();
    unwrittenLines_.clear();
    unwritten_.clear();
    // Counts lines this object wrote, not those in the file: after 500 of them the file is read
    // once to see whether it has grown too long, which spares that reading on the other appends.
    if (appended_ >= kMostEvents / 4) {
        appended_ = 0;
        compactIfLarge();
    }
    return true;
}

// Down to the newest half of its lines, whatever they are.
void TimelineJournal::compactIfLarge() {
    std::vector<std::string> lines;
    {
        std::error_code error;
        if (std::filesystem::symlink_status(file_, error).type() !=
                std::filesystem::file_type::regular ||
            std::filesystem::file_size(file_, error) > kLargestFile) {
            return;
        }
        std::ifstream in(file_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(std::move(line));
        }
    }
    // This check also keeps the start of the loop below inside the list: 2300 lines keep their
    // last 1000, 1999 are left alone.
    if (lines.size() < kMostEvents) {
        return;
    }
    std::string kept;
    for (auto line = lines.end() - kMostEvents / 2; line != lines.end(); ++line) {
        kept += *line + "\n";
    }
    // Written beside the journal, so that the rename stays on one volume and swaps the file in one
    // step; if the rename fails, the old journal remains.
    auto temporary = file_;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kept;
        if (!out.flush()) {
            return;  // the old journal stays
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file_, error);
}

}  // namespace trovix
