/*
 * Keeps an append-only journal with one JSON entry per line, in which each entry holds its number,
 * the hash of the entry before it and its own hash. Appending locks the file, brings the
 * remembered head up to date, repairs the end if needed and then writes and syncs one line.
 * Reading replays the lines and accepts only those that continue the chain. Broken bytes are not
 * removed: a later entry declares their place, length and digest, and the chain goes on from the
 * last good entry.
 */
#include "Services/Evidence/SegmentHashChain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Core/Logging/LogMacros.h"
#include "Platform/Security/Signing.h"
#include "Services/Evidence/CanonicalJson.h"
#include "Services/Evidence/EvidenceTime.h"

namespace trovix {
namespace {

using nlohmann::json;

// Upper-case digits are refused because digests are compared as text, where the same value in
// another case would not match.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Taken by value, since the hash member is removed first: a hash cannot cover itself. The number
// and the previous hash are covered, so changing one entry breaks the link from the next. Empty
// when the entry has no canonical form.
std::optional<std::string> entryHash(json entry) {
    entry.erase("hash");
    const auto form = evidence::canonical(entry);
    return form ? std::optional<std::string>(signing::sha256Hex(*form)) : std::nullopt;
}

// Strings must be JSON strings and other fields JSON integers. On a missing or mistyped member it
// returns false and leaves the target as it was, instead of throwing.
template <typename T>
bool take(const json& object, const char* key, T& into) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return false;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) {
            return false;
        }
    } else {
        if (!found->is_number_integer()) {
            return false;
        }
    }
    into = found->get<T>();
    return true;
}

// A write may take only part of the text: if 120 of 300 bytes go out, the loop continues with the
// remaining 180. An interrupted call is repeated.
bool writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(descriptor, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Reads at explicit offsets from the start, so it does not matter where earlier appends left the
// descriptor's position.
std::string wholeFile(int descriptor) {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

// Replays the journal with two modes. While badStart is negative, lines must continue the chain.
// Once it is set, lines are skipped until a matching declaration of damage turns it back. The last
// hash and the next number stay at the last accepted entry meanwhile, so that declaration must
// link to it. Accepted entries are numbered from 0 without gaps, so an entry's number equals its
// index.
SegmentHashChain::Contents readText(const std::string& text) {
    SegmentHashChain::Contents contents;
    contents.fileBytes = static_cast<std::int64_t>(text.size());
    std::string lastHash = SegmentHashChain::kGenesisPrevious;
    std::int64_t nextSeq = 0;
    std::int64_t badStart = -1;  // where bytes stopped continuing the chain
    std::size_t position = 0;
    while (position < text.size()) {
        const auto end = text.find('\n', position);
        const auto lineStart = static_cast<std::int64_t>(position);
        if (end == std::string::npos) {
            // If the chain is already broken further up, the first problem is kept, since the
            // stretch to declare starts there.
            if (badStart < 0) {
                badStart = lineStart;
                contents.problem = "the last line is cut short at byte " +
                                   std::to_string(text.size()) + " (" +
                                   std::to_string(text.size() - position) + " bytes)";
            }
            break;
        }
        const std::string line = text.substr(position, end - position);
        position = end + 1;
        std::string problem;
        auto entry = SegmentHashChain::parseEntry(line, problem);
        if (entry) {
            entry->offset = lineStart;
            // These tests depend on their order: number and link are checked first, then the rules
            // for the start. A chain begins with its device entry, or with a declaration of damage
            // as entry 0 followed by the device as entry 1. A device entry elsewhere would start a
            // second chain.
            if (entry->seq != nextSeq) {
                problem = "entry " + std::to_string(entry->seq) + " stands where entry " +
                          std::to_string(nextSeq) + " should";
            } else if (entry->previous != lastHash) {
                problem = "entry " + std::to_string(entry->seq) +
                          " does not hold the hash of the entry before it";
            } else if (entry->kind != "device" && entry->kind != "damaged" &&
                       (contents.entries.empty() || contents.entries.back().kind == "damaged") &&
                       nextSeq < 2) {
                problem = "the journal does not begin with its device";
            } else if (entry->kind == "device" &&
                       !(nextSeq == 0 ||
                         (nextSeq == 1 && contents.entries.front().kind == "damaged"))) {
                problem = "entry " + std::to_string(entry->seq) + " starts a second chain";
            }
        }
        const bool chains = entry && problem.empty();
        if (badStart < 0) {
            // A declaration of damage is not accepted here even if it links correctly, because no
            // broken bytes precede it.
            if (chains && entry->kind != "damaged") {
                lastHash = entry->hash;
                ++nextSeq;
                contents.entries.push_back(std::move(*entry));
                // This marks the end of the last accepted line. Repair starts from here, so it
                // must move only together with an accepted entry.
                contents.validBytes = static_cast<std::int64_t>(position);
                continue;
            }
            badStart = lineStart;
            contents.problem =
                "at byte " + std::to_string(lineStart) + ", after entry " +
                std::to_string(nextSeq - 1) + ": " +
                (problem.empty() ? "a damaged stretch is declared where none is" : problem);
            continue;
        }
        // Bytes that broke the chain are accepted only as the stretch a "damaged" entry right
        // after them declares, by place, length and content.
        if (chains && entry->kind == "damaged" && entry->damagedOffset == badStart &&
            entry->damagedLength == lineStart - badStart &&
            entry->sha256 == signing::sha256Hex(std::string_view(text).substr(
                                 static_cast<std::size_t>(badStart),
                                 static_cast<std::size_t>(lineStart - badStart)))) {
            lastHash = entry->hash;
            ++nextSeq;
            contents.entries.push_back(std::move(*entry));
            contents.validBytes = static_cast<std::int64_t>(position);
            // The break is now accounted for, so the problem is cleared and later lines are again
            // read as a normal continuation.
            contents.problem.clear();
            badStart = -1;
        }
    }
    return contents;
}

}  // namespace

// Returns null for a number the chain does not hold. The pointer leads into the entries and lasts
// only as long as they are kept unchanged.
const SegmentHashChain::Entry* SegmentHashChain::Contents::find(std::int64_t seq) const {
    for (const auto& entry : entries) {
        if (entry.seq == seq) {
            return &entry;
        }
    }
    return nullptr;
}

const SegmentHashChain::Entry* SegmentHashChain::Contents::findSegment(
    const std::string& sha256) const {
    // Searching from the end gives the newest entry when the same content was registered more than
    // once.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->kind == "segment" && entry->sha256 == sha256) {
            return &*entry;
        }
    }
    return nullptr;
}

std::size_t SegmentHashChain::Contents::damagedStretches() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const Entry& entry) { return entry.kind == "damaged"; }));
}

// Checks a line by itself: its form, the fields its kind needs and its own hash. Whether it fits
// after the entry before it is for readText to decide. A kind other than the three below is
// refused as incomplete.
std::optional<SegmentHashChain::Entry> SegmentHashChain::parseEntry(const std::string& line,
                                                                    std::string& problem) {
    auto parsed = evidence::parseStrict(line, problem);
    if (!parsed) {
        return std::nullopt;
    }
    if (!parsed->is_object()) {
        problem = "an entry is not an object";
        return std::nullopt;
    }
    Entry entry;
    if (!take(*parsed, "seq", entry.seq) || !take(*parsed, "kind", entry.kind) ||
        !take(*parsed, "prev", entry.previous) || !take(*parsed, "hash", entry.hash)) {
        problem = "an entry lacks its seq, kind, prev or hash";
        return std::nullopt;
    }
    bool complete = false;
    if (entry.kind == "segment") {
        complete = take(*parsed, "name", entry.name) && take(*parsed, "size", entry.size) &&
                   take(*parsed, "sha256", entry.sha256) && take(*parsed, "start", entry.start) &&
                   take(*parsed, "duration", entry.duration) && isHexDigest(entry.sha256);
    } else if (entry.kind == "damaged") {
        complete = take(*parsed, "offset", entry.damagedOffset) &&
                   take(*parsed, "length", entry.damagedLength) &&
                   take(*parsed, "sha256", entry.sha256);
    } else if (entry.kind == "device") {
        // Both results are ignored on purpose: a recorder without a key writes its device entry
        // without these members.
        take(*parsed, "public_key", entry.publicKey);
        take(*parsed, "device", entry.device);
        complete = true;
    }
    if (!complete) {
        problem = "entry " + std::to_string(entry.seq) + " is not a whole " + entry.kind + " entry";
        return std::nullopt;
    }
    // The hash is computed over the parsed object, so members that are not read above are covered
    // as well.
    const auto hash = entryHash(*parsed);
    if (!hash || *hash != entry.hash) {
        problem = "entry " + std::to_string(entry.seq) + " does not hash to the hash it holds";
        return std::nullopt;
    }
    return entry;
}

// A file that cannot be opened is marked unreadable, which keeps it apart from an empty journal:
// neither has any entries.
SegmentHashChain::Contents SegmentHashChain::read(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        Contents contents;
        contents.readable = false;
        contents.problem = file.string() + " cannot be read (" + std::strerror(errno) + ")";
        return contents;
    }
    auto contents = readText(wholeFile(descriptor));
    close(descriptor);
    return contents;
}

// Nothing is opened here. The file is created and its head read on the first append.
SegmentHashChain::SegmentHashChain(std::filesystem::path file, std::optional<Device> device,
                                   std::shared_ptr<ILogWriter> log)
    : file_(std::move(file)), device_(std::move(device)), log_(std::move(log)) {}

// Needs head_ to be set, which prepare does before it calls this. The number and the previous hash
// are filled in here, so callers pass only the kind and its own fields. An entry without a
// canonical form is refused before anything is written.
std::optional<SegmentHashChain::Entry> SegmentHashChain::write(int descriptor, json entry) {
    entry["seq"] = head_->nextSeq;
    entry["prev"] = head_->lastHash;
    const auto hash = entryHash(entry);
    if (!hash) {
        return std::nullopt;
    }
    entry["hash"] = *hash;
    // The form exists, since the hash was computed from the same entry and only a hex string was
    // added. Line breaks within strings are escaped in JSON, so the one added here is the only one
    // and ends the entry.
    const std::string line = *evidence::canonical(entry) + "\n";
    // The head moves on only after the sync has succeeded, so the next entry does not link to one
    // known to have failed.
    if (!writeAll(descriptor, line) || fdatasync(descriptor) != 0) {
        TROVIX_LOG_ERROR(log_, "The segment chain " + file_.string() + " cannot be written (" +
                                   std::strerror(errno) + ")");
        head_.reset();  // read again next time: what reached the file is not known
        return std::nullopt;
    }
    std::string problem;
    // Parsing the line just written gives callers an entry filled in the same way as one read from
    // the journal.
    auto written = parseEntry(line.substr(0, line.size() - 1), problem);
    if (written) {
        written->offset = head_->bytes;
    }
    // With 500 bytes before it and a line of 210, the entry gets offset 500 and the head moves to
    // 710. This must match the file size, or the next prepare reads the file again.
    head_->bytes += static_cast<std::int64_t>(line.size());
    head_->nextSeq += 1;
    head_->lastHash = *hash;
    return written;
}

// Call it with the file locked. On success the head describes the end of the file and the chain
// has its device entry, so a segment can follow directly.
bool SegmentHashChain::prepare(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    // The remembered head is used only while the size still matches. An append by another process
    // makes the file longer and forces a full read.
    if (head_ && head_->bytes == status.st_size) {
        return true;
    }
    std::string text = wholeFile(descriptor);
    if (!text.empty() && text.back() != '\n') {
        // A cut line is closed first: what follows stands on a line of its own, and an entry
        // that lost nothing but its line end is whole again.
        if (!writeAll(descriptor, "\n")) {
            return false;
        }
        text += '\n';
    }
    const Contents contents = readText(text);
    // Accepted entries are numbered from 0 without gaps, so their count is the next number. The
    // byte count covers the whole file, broken bytes included, because new lines go after them.
    head_ = Head{contents.fileBytes, static_cast<std::int64_t>(contents.entries.size()),
                 contents.entries.empty() ? kGenesisPrevious : contents.entries.back().hash};
    if (!contents.intact()) {
        // If the good entries 0 to 4 end at byte 1000 and the file at 1060, entry 5 declares
        // offset 1000 and length 60 and links to entry 4. A later readText finds the same values
        // and goes on.
        const std::int64_t from = contents.validBytes;
        const std::string damaged = text.substr(static_cast<std::size_t>(from));
        TROVIX_LOG_WARNING(log_, "The segment chain " + file_.string() + " does not go on " +
                                     contents.problem + ": the " + std::to_string(damaged.size()) +
                                     " bytes from there are kept as they are, declared damaged "
                                     "in entry " +
                                     std::to_string(head_->nextSeq) +
                                     ", and the chain goes on from entry " +
                                     std::to_string(head_->nextSeq - 1));
        if (!write(descriptor, json{{"kind", "damaged"},
                                    {"offset", from},
                                    {"length", static_cast<std::int64_t>(damaged.size())},
                                    {"sha256", signing::sha256Hex(damaged)}})) {
            return false;
        }
    }
    // A chain of which nothing survived starts after the declaration of its damage.
    if (contents.entries.empty()) {
        json genesis{{"kind", "device"}};
        if (device_) {
            genesis["device"] = device_->fingerprint;
            genesis["public_key"] = device_->publicKey;
        }
        if (!write(descriptor, genesis)) {
            return false;
        }
    }
    return true;
}

// Returns the entry as written, or nothing if the segment did not get into the chain. A new file
// needs no special case, because prepare gives it a device entry first.
std::optional<SegmentHashChain::Entry> SegmentHashChain::appendSegment(const std::string& name,
                                                                       std::int64_t size,
                                                                       const std::string& sha256,
                                                                       Date start,
                                                                       double duration) {
    const int descriptor =
        open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        TROVIX_LOG_ERROR(log_, "The segment chain " + file_.string() + " cannot be opened (" +
                                   std::strerror(errno) + "): " + name + " is not in it");
        return std::nullopt;
    }
    // Two recorders on one home append one after the other, each seeing the other's entries.
    flock(descriptor, LOCK_EX);
    std::optional<Entry> entry;
    if (prepare(descriptor)) {
        // The duration goes in as text, because the canonical form the hash is taken over does not
        // accept numbers with decimals.
        entry = write(descriptor, json{{"kind", "segment"},
                                       {"name", name},
                                       {"size", size},
                                       {"sha256", sha256},
                                       {"start", evidence::utcText(start)},
                                       {"duration", evidence::secondsText(duration)}});
    } else {
        TROVIX_LOG_ERROR(log_, "The segment chain " + file_.string() + " cannot be written (" +
                                   std::strerror(errno) + "): " + name + " is not in it");
        // A failed prepare may have written part of the repair, so the head is dropped and the
        // next append reads the file again.
        head_.reset();
    }
    // Success and failure both come through here, so the lock is released and the descriptor
    // closed in either case.
    flock(descriptor, LOCK_UN);
    close(descriptor);
    return entry;
}

}  // namespace trovix
