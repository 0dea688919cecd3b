/*
 * Tracks how worn the storage card is and tests now and then that it still returns what was
 * written. The work is posted to one serial queue: identify the card, add the segment's bytes to
 * the wear ledger, recompute the estimate and, after enough segments, read a finished one back.
 * Ledger and check counter are touched by that queue's tasks and need no lock, while the status is
 * shared with callers and sits behind a mutex. A card that cannot be identified is left out of the
 * wear count but is still read back.
 */
#include "Services/CardHealth/CardHealth.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "Core/Logging/LogMacros.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Platform/Storage/FileOperations.h"
#include "Platform/Storage/VolumeIdentity.h"

namespace trovix {
namespace {

std::string contentsOf(const std::filesystem::path& file) {
    // A file that is missing or cannot be opened gives an empty string, which the callers take as
    // no ledger or no id yet.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` beside `file` and renames it over it, each step made durable: a power cut
// leaves the old ledger or the new one, never half of one.
bool writeDurably(const std::filesystem::path& file, const std::string& text, std::string& error) {
    const auto partial = FileOperations::hiddenPartialBeside(file);
    // O_TRUNC clears what an interrupted write left under this name, and O_NOFOLLOW refuses a
    // symbolic link there.
    const int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Synced before the rename, or a power cut could leave the final name on a file whose bytes
    // had not reached the disk.
    const bool written =
        FileOperations::writeAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
    // errno is read before close() can overwrite it.
    error = written ? std::string() : std::strerror(errno);
    ::close(descriptor);
    if (!written || ::rename(partial.c_str(), file.c_str()) != 0) {
        if (written) {
            error = std::strerror(errno);
        }
        ::unlink(partial.c_str());
        return false;
    }
    FileOperations::syncFolder(file.parent_path());
    return true;
}

std::string randomId() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string id;
    for (int index = 0; index < 32; ++index) {
        id += "0123456789abcdef"[digit(device)];
        // Dashes after digits 8, 12, 16 and 20 give groups of 8-4-4-4-12: 36 characters, the
        // length identify() asks for.
        if (index == 7 || index == 11 || index == 15 || index == 19) {
            id += '-';
        }
    }
    return id;
}

}  // namespace

CardHealth::CardHealth(Setup setup)
    : setup_(std::move(setup)),
      wear_(contentsOf(setup_.ledger),
            [ledger = setup_.ledger, log = setup_.log](const std::string& json) {
                std::string error;
                if (writeDurably(ledger, json, error)) {
                    return true;
                }
                TROVIX_LOG_WARNING(log, "The card's wear cannot be kept in " +
                                            ledger.filename().string() + ": " + error);
                return false;
            }),
      readBack_(setup_.journal, setup_.segmentFolders,
                setup_.isOpen ? setup_.isOpen : ReadBackCheck::IsOpen(&isOpenForWriting),
                [clock = setup_.clock] { return clock->now(); }),
      queue_("com.quillmoor.Trovix.card") {
    // The task uses the other members, which are built by now because queue_ is declared last. It
    // shows the wear from the saved ledger without waiting for a segment.
    queue_.async([this] {
        lowerThisThreadToBackground();
        const auto uuid = identify();
        if (!uuid.empty()) {
            refresh(uuid, capacity());
        }
    });
}

CardHealth::~CardHealth() {
    // Runs behind the tasks already posted, so their bytes are in the ledger that is saved.
    queue_.sync([this] { wear_.save(); });
}

void CardHealth::waitUntilDone() {
    // On the card queue itself, as inside onProblem, this would wait for the very task that is
    // running, so it returns at once.
    if (!queue_.isCurrent()) {
        queue_.sync([] {});
    }
}

void CardHealth::flush() {
    if (!queue_.isCurrent()) {
        queue_.sync([this] { wear_.save(); });
    }
}

CardHealthStatus CardHealth::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void CardHealth::segmentWritten(std::int64_t size) {
    queue_.async([this, size] {
        // Identified for each segment rather than remembered, so the bytes are booked to the card
        // in place now.
        const auto uuid = identify();
        const Date now = setup_.clock->now();
        if (!uuid.empty()) {
            const std::int64_t bytes = capacity();
            wear_.add(uuid, bytes, size, now);
            wear_.saveIfDue(now);
            refresh(uuid, bytes);
        }
        // Counted even when the card has no id: reading back does not depend on one.
        if (++segmentsSinceCheck_ >= kCheckEverySegments) {
            check();
        }
    });
}

void CardHealth::setEndurance(double writes) {
    endurance_ = writes;
    // Told again at once, from the figures already there: the screen that asked shows it now,
    // without waiting for a read-back the card queue may be busy with.
    std::lock_guard lock(mutex_);
    if (status_.wear) {
        status_.wear = CardWear::rated(*status_.wear, writes, setup_.clock->now());
    }
}

void CardHealth::checkNow() {
    queue_.async([this] { check(); });
}

void CardHealth::check() {
    // Reset for checkNow() too, so the next check by count comes ten segments after the last check
    // of either kind.
    segmentsSinceCheck_ = 0;
    const auto result = readBack_.checkNext();
    if (!result) {
        return;
    }
    {
        // Held for the copy alone: onProblem below may call status(), which takes the same mutex.
        std::lock_guard lock(mutex_);
        status_.lastCheck = *result;
    }
    switch (result->outcome) {
        case ReadBackResult::Outcome::passed:
            TROVIX_LOG_INFO(setup_.log, "Read back " + result->name + " from the card: " +
                                            std::to_string(result->bytes) + " bytes as written");
            return;
        case ReadBackResult::Outcome::mismatch:
            TROVIX_LOG_ERROR(setup_.log, "The card returned other bytes than were written to " +
                                             result->name + " (" + result->detail +
                                             "): it should be replaced");
            break;
        case ReadBackResult::Outcome::unreadable:
            TROVIX_LOG_ERROR(setup_.log, "The card cannot read " + result->name + " back (" +
                                             result->detail + "): it should be replaced");
            break;
    }
    if (setup_.onProblem) {
        setup_.onProblem(*result);
    }
}

void CardHealth::refresh(const std::string& uuid, std::int64_t capacity) {
    // Read once, since setEndurance() may change it from another thread between the test and the
    // use.
    const double chosen = endurance_;
    const double endurance = chosen > 0         ? chosen
                             : setup_.endurance ? setup_.endurance()
                                                : CardWear::kDefaultEndurance;
    // Worked out before the lock is taken, so status() waits for a move and not for the sums.
    auto estimate = wear_.estimate(uuid, capacity, endurance, setup_.clock->now());
    std::lock_guard lock(mutex_);
    status_.wear = std::move(estimate);
}

std::int64_t CardHealth::capacity() const {
    // Some FUSE drivers (fusefat) say no size at all: 0, the size not known.
    return std::max<std::int64_t>(0,
                                  setup_.volume->totalSpace(setup_.documentsDirectory).value_or(0));
}

std::string CardHealth::identify() {
    if (auto uuid = VolumeIdentity::uuidOf(setup_.documentsDirectory)) {
        return *uuid;
    }
    // No UUID to be read (no udev links, the device not readable by this user): one of our
    // own, on the card, so that it goes where the card goes.
    const auto file = setup_.savedFolder / kIdFileName;
    std::string id = contentsOf(file);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) {
        id.pop_back();
    }
    // Anything but 36 characters of lowercase hex and dashes, such as an empty file or one cut
    // short, is replaced by a new id.
    if (id.size() == 36 && id.find_first_not_of("0123456789abcdef-") == std::string::npos) {
        return id;
    }
    id = randomId();
    std::string error;
    // An id that could not be kept is not used: the next call would draw another, and the ledger
    // would take the same card for a new one.
    if (!writeDurably(file, id + "\n", error)) {
        TROVIX_LOG_WARNING(setup_.log, "The card cannot be given an id: " + error);
        return {};
    }
    return id;
}

bool CardHealth::isOpenForWriting(const std::filesystem::path& file) {
    std::error_code error;
    // The links in /proc/self/fd hold resolved paths, so links and dots in the wanted path are
    // resolved before comparing.
    const auto wanted = std::filesystem::weakly_canonical(file, error);
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry->path(), ignored) != wanted || ignored) {
            continue;
        }
        // The entry's name is the descriptor number. O_RDONLY is 0 on Linux and cannot be tested
        // as a bit, hence the mask; a file open for both reading and writing counts as open for
        // writing.
        const int flags = ::fcntl(std::atoi(entry->path().filename().c_str()), F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
            return true;
        }
    }
    return false;
}

}  // namespace trovix
