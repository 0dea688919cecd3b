/*
 * Keeps the incidents in memory, newest first, with one JSON file for each in the folder. The
 * constructor loads what is on disk; from then on put writes the file before it changes the list,
 * and remove takes away the file, the clip's files and the list entry. follow compares the
 * incidents with the present segments, then goes through put and remove for whatever changed.
 * Nothing here takes a lock, so calls from several threads have to be kept apart by the callers.
 */
#include "Services/Incidents/IncidentStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Core/Logging/LogMacros.h"
#include "Platform/Storage/FileOperations.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Location/GpxTrack.h"

namespace trovix {
namespace {

// An incident is a few hundred bytes; anything much larger is not one of ours.
constexpr off_t kLargestFile = 64 * 1024;

// Added after the full name, so a partial file's extension is not that of an incident and load
// cannot take one for the other.
constexpr const char* kPartialSuffix = ".tmp";

// The whole file when it is a regular file itself (a link is not followed) and small.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::string& why) {
    // O_NONBLOCK lets the open return at once on a pipe without a writer, which the regular-file
    // check then refuses.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestFile) {
        ::close(descriptor);
        why = "not a small regular file";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(descriptor, text.data() + done, text.size() - done);
        // A signal can interrupt the read before any byte has come; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    // Fewer bytes than fstat promised may have come; the unread rest of the buffer is cut off.
    text.resize(done);
    return text;
}

}  // namespace

IncidentStore::IncidentStore(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger)
    : folder_(std::move(folder)), logger_(std::move(logger)) {
    load();
}

void IncidentStore::say(LogLevel level, const std::string& message) const {
    if (logger_) {
        TROVIX_LOG_IN(logger_, level, "IncidentStore", message);
    }
}

std::filesystem::path IncidentStore::fileOf(const std::string& id) const {
    return folder_ / (id + kExtension);
}

void IncidentStore::load() {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder_, error);
    if (error) {
        return;  // no incident kept yet
    }
    for (const auto& entry : entries) {
        const auto& file = entry.path();
        const std::string name = file.filename().string();
        if (name.size() > std::strlen(kPartialSuffix) &&
            name.ends_with(std::string(kExtension) + kPartialSuffix)) {
            // A write cut short: the incident it replaced, if any, is still whole beside it.
            std::filesystem::remove(file, error);
            continue;
        }
        if (file.extension() != kExtension) {
            continue;  // not ours to judge
        }
        std::string why;
        const auto text = readSmallFile(file, why);
        auto incident = text ? Incident::decode(*text, why) : std::nullopt;
        // put and remove find the file through the id. Under another name the incident would get a
        // second file at the next put, and remove would miss the first. stem drops only the last
        // extension, so the point inside an id stays.
        if (incident && incident->id != file.stem().string()) {
            why = "its id is not its name";
            incident.reset();
        }
        if (!incident) {
            say(LogLevel::warning,
                "The incident file " + file.string() + " cannot be read (" + why + "): skipped");
            continue;
        }
        incidents_.push_back(std::move(*incident));
    }
    // A directory is listed in no particular order, so the list is sorted once everything is in.
    sort();
}

void IncidentStore::sort() {
    std::stable_sort(incidents_.begin(), incidents_.end(),
                     [](const Incident& a, const Incident& b) {
                         // Incidents of the same moment are ordered by id, so the order does not
                         // depend on how they were read or added.
                         return a.moment != b.moment ? a.moment > b.moment : a.id > b.id;
                     });
}

// The pointer leads into the list itself: a later put, remove or follow can move or erase what it
// points at, so it must not be kept across them.
const Incident* IncidentStore::find(const std::string& id) const {
    const auto found = std::find_if(incidents_.begin(), incidents_.end(),
                                    [&](const Incident& incident) { return incident.id == id; });
    return found == incidents_.end() ? nullptr : &*found;
}

// On false the list is unchanged and an earlier file of this incident is still in place, since
// only the partial file was written to.
bool IncidentStore::put(const Incident& incident) {
    std::error_code error;
    // Only this folder is made: a saved folder that went with its drive is not made again.
    std::filesystem::create_directory(folder_, error);
    const auto file = fileOf(incident.id);
    auto partial = file;
    partial += kPartialSuffix;
    const std::string text = incident.encoded();
    const int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        say(LogLevel::error,
            "The incident " + incident.id + " cannot be written: " + std::strerror(errno));
        return false;
    }
    // The data has to be on the disk before the rename. Otherwise a power cut could leave the
    // final name on an empty or half-written file, with the earlier one gone.
    const bool written =
        FileOperations::writeAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
    // Taken before close, which may change errno.
    const std::string writeError = written ? std::string() : std::strerror(errno);
    ::close(descriptor);
    if (!written || ::rename(partial.c_str(), file.c_str()) != 0) {
        const std::string renameError = written ? std::strerror(errno) : writeError;
        ::unlink(partial.c_str());
        say(LogLevel::error, "The incident " + incident.id + " cannot be written: " + renameError);
        return false;
    }
    // The rename is an entry in the folder, so the folder has to be synced too for it to outlast a
    // power cut.
    FileOperations::syncFolder(folder_);
    const auto found = std::find_if(incidents_.begin(), incidents_.end(),
                                    [&](const Incident& kept) { return kept.id == incident.id; });
    if (found == incidents_.end()) {
        incidents_.push_back(incident);
    } else {
        *found = incident;
    }
    sort();
    return true;
}

void IncidentStore::remove(const std::string& id) {
    std::error_code error;
    // A file that is already missing is no error to this call, so only a real failure is logged.
    std::filesystem::remove(fileOf(id), error);
    if (error) {
        say(LogLevel::warning, "The incident " + id + " cannot be deleted: " + error.message());
    }
    // Its clip goes with it, and what is beside the clip: its route and its manifest.
    const auto clip = IIncidentClips::clipFileOf(folder_, id);
    for (const auto& file :
         {clip, GpxTrack::fileFor(clip), std::filesystem::path(clip) += ".json"}) {
        std::filesystem::remove(file, error);
    }
    std::erase_if(incidents_, [&](const Incident& incident) { return incident.id == id; });
}

void IncidentStore::follow(const std::vector<Record>& saved, const std::vector<Record>& loop,
                           bool awaitedMayCome) {
    // Looks by the start of the name, so a segment is still found after it has been renamed.
    const auto findIn = [](const std::vector<Record>& list,
                           const std::string& file) -> const Record* {
        for (const Record& record : list) {
            if (sameSegment(record.file.filename().string(), file)) {
                return &record;
            }
        }
        return nullptr;
    };
    // Changes are gathered first and applied after the loop, because put and remove alter the list
    // being walked. The ids are copies for the same reason: remove must not be handed a string
    // that lives in an entry it erases.
    std::vector<Incident> changed;
    std::vector<std::string> emptied;
    for (const Incident& incident : incidents_) {
        Incident followed = incident;
        for (IncidentSegment& segment : followed.segments) {
            // Gone is final: a segment does not come back even if its file turns up again.
            if (segment.state == IncidentSegment::State::gone) {
                continue;
            }
            // The saved list is asked first, so a segment found in both lists counts as kept. Its
            // present name is taken over each time, which also picks up a later rename.
            if (const Record* kept = findIn(saved, segment.file)) {
                segment = {kept->file.filename().string(), IncidentSegment::State::kept};
            } else if (segment.state == IncidentSegment::State::awaited) {
                // Still in the loop, it goes on waiting, but under the name it has there now.
                if (const Record* looped = findIn(loop, segment.file)) {
                    segment.file = looped->file.filename().string();
                } else if (!awaitedMayCome) {
                    segment.state = IncidentSegment::State::gone;
                }
            } else {
                // It was kept and is no longer among the saved ones; being in the loop does not
                // count for it.
                segment.state = IncidentSegment::State::gone;
            }
        }
        // One kept or awaited segment is enough to hold the incident. One whose list is empty has
        // neither, so it is deleted too.
        if (followed.keptSegments() == 0 && !followed.awaitsSegments()) {
            emptied.push_back(incident.id);
        } else if (followed != incident) {
            changed.push_back(std::move(followed));
        }
    }
    for (const Incident& incident : changed) {
        // Only incidents that differ are written, which spares the disk when nothing happened. If
        // a write fails, the list keeps the old state, so the next call sees the same difference
        // and tries again.
        put(incident);
    }
    for (const std::string& id : emptied) {
        say(LogLevel::info, "The incident " + id + " has no segment left: deleted");
        remove(id);
    }
}

}  // namespace trovix
