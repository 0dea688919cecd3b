#include "Services/RecordsManager/RecordsManager.h"

#include <algorithm>

#include "Services/Location/GpxTrack.h"

namespace trovix {
namespace {

// Without following a link: a link named like a segment is not one.
bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::regular;
}

std::filesystem::path standardized(const std::filesystem::path& path) {
    auto normal = std::filesystem::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();  // "dir/" and "dir" are the same folder
    }
    return normal;
}

}  // namespace

RecordsManager::RecordsManager(std::shared_ptr<IDeviceStorageProvider> storage,
                               std::shared_ptr<const IMovieDurationReader> durations,
                               std::shared_ptr<const IWallClock> clock,
                               std::shared_ptr<ILogWriter> logger)
    : storage_(std::move(storage)),
      durations_(std::move(durations)),
      clock_(std::move(clock)),
      logger_(std::move(logger)),
      journal_(storage_->tempRecordsDirectory() / LoopJournal::kFileName),
      incidents_(storage_->recordsDirectory() / IncidentStore::kFolderName, logger_) {
    loadLists();
}

void RecordsManager::reload() {
    incidents_ = IncidentStore(storage_->recordsDirectory() / IncidentStore::kFolderName, logger_);
    loadLists();
}

void RecordsManager::loadLists() {
    started_ = false;
    const auto journal = journal_.read();
    tempRecords_ = LoopJournal::inRecordedOrder(load(storage_->tempRecordsDirectory()), journal);
    rewriteJournal(journal);
    records_ = load(storage_->recordsDirectory());
    keepAwaitedSegments();
    incidents_.follow(records_, tempRecords_, false);
    started_ = true;
}

void RecordsManager::keepAwaitedSegments() {
    for (const Incident& incident : incidents_.incidents()) {
        for (const IncidentSegment& segment : incident.segments) {
            if (segment.state != IncidentSegment::State::awaited) {
                continue;
            }
            const auto found =
                std::find_if(tempRecords_.begin(), tempRecords_.end(), [&](const Record& record) {
                    return sameSegment(record.file.filename().string(), segment.file);
                });
            if (found != tempRecords_.end()) {
                save(*found);
            }
        }
    }
}

bool RecordsManager::keepIncident(const Incident& incident) {
    if (!incidents_.put(incident)) {
        return false;
    }
    incidents_.follow(records_, tempRecords_, true);
    return true;
}

void RecordsManager::rewriteJournal(const std::vector<std::string>& current) {
    std::vector<std::string> oldestFirst;
    for (auto record = tempRecords_.rbegin(); record != tempRecords_.rend(); ++record) {
        oldestFirst.push_back(record->file.filename().string());
    }
    if (oldestFirst != current) {  // a card is not written at every launch for nothing
        journal_.rewrite(oldestFirst);
    }
}

std::vector<Record> RecordsManager::load(const std::filesystem::path& directory) {
    std::vector<Record> loaded;
    for (const auto& url : storage_->contentsOfDirectory(directory)) {
        if (url.extension() == ".gpx") {
            continue;  // a segment's track, which goes where its segment goes
        }
        auto record = Record::fromFile(url);
        if (!record || !isRegularFile(url)) {
            continue;  // not a segment (or a folder or link named like one): left alone
        }
        if (record->duration == 0) {
            double measured = durations_->durationSeconds(record->file);
            if (measured == 0) {
                storage_->remove(record->file);
                removeTrack(record->file);
                continue;
            }
            // A time-lapse says so beside it from its start: cut off, it is named for the
            // road it shows, as a finished one is, not for its seconds of movie.
            const auto track = GpxTrack::fileFor(record->file);
            if (const TrackMarks marks = GpxTrack::marks(track);
                marks.timeLapse && marks.speedUp > 1) {
                measured *= marks.speedUp;
            }
            const auto repaired = directory / Record::fileName(record->start, measured);
            storage_->move(record->file, repaired);
            if (isRegularFile(track)) {
                storage_->move(track, GpxTrack::fileFor(repaired));
            }
            record->file = repaired;
            record->duration = measured;
        }
        loaded.push_back(std::move(*record));
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const Record& a, const Record& b) { return a.start > b.start; });
    return loaded;
}

std::filesystem::path RecordsManager::makeTempRecordURL() const {
    return storage_->tempRecordsDirectory() / Record::fileName(clock_->now(), 0);
}

Record RecordsManager::add(const Record& record, std::vector<Record>& list,
                           const std::filesystem::path& directory, Placement placement) {
    const auto target = directory / Record::fileName(record.start, record.duration);
    storage_->move(record.file, target);  // a failure is logged; the list is updated anyway
    // The segment's track goes with it.
    if (const auto track = GpxTrack::fileFor(record.file); isRegularFile(track)) {
        storage_->move(track, GpxTrack::fileFor(target));
    }
    Record added = record;
    added.file = target;
    const auto newer = placement == Placement::first
                           ? 0
                           : std::count_if(list.begin(), list.end(), [&](const Record& other) {
                                 return other.start > added.start;
                             });
    list.insert(list.begin() + newer, added);
    return added;
}

bool RecordsManager::addTempRecord(const std::filesystem::path& fileURL,
                                   std::optional<double> duration) {
    // The writer deletes a segment that received no picture; what is not there is not kept.
    const auto record = Record::fromFile(fileURL, duration);
    if (!record || !isRegularFile(fileURL)) {
        return false;
    }
    // The loop is kept in recording order: the segment just finished is the newest, whatever
    // its start says, so a clock set back or forward never makes it the one trimmed.
    const Record added =
        add(*record, tempRecords_, storage_->tempRecordsDirectory(), Placement::first);
    journal_.append(added.file.filename().string());
    return true;
}

bool RecordsManager::addDamagedTempRecord(const std::filesystem::path& fileURL, double speedUp) {
    if (!isRegularFile(fileURL)) {
        return false;
    }
    const double measured = durations_->durationSeconds(fileURL);
    if (measured <= 0) {
        storage_->remove(fileURL);
        removeTrack(fileURL);
        return false;
    }
    return addTempRecord(fileURL, measured * speedUp);
}

void RecordsManager::trimTempRecords(std::size_t count) {
    if (tempRecords_.size() <= count) {
        return;
    }
    for (auto excess = tempRecords_.begin() + static_cast<std::ptrdiff_t>(count);
         excess != tempRecords_.end(); ++excess) {
        storage_->remove(excess->file);
        removeTrack(excess->file);
    }
    tempRecords_.resize(count);
    incidents_.follow(records_, tempRecords_, true);
    // Names of deleted and saved segments pile up; kept short without a write per segment.
    if (journal_.lines() > 2 * tempRecords_.size() + 32) {
        rewriteJournal({});
    }
}

Record RecordsManager::save(const Record& record) {
    const Record saving = record;  // `record` may be an element of the list erased below
    std::erase(tempRecords_, saving);
    const Record saved = add(saving, records_, storage_->recordsDirectory(), Placement::byStart);
    if (started_) {
        incidents_.follow(records_, tempRecords_, true);
    }
    return saved;
}

bool RecordsManager::isTempRecord(const std::filesystem::path& url) const {
    return standardized(url).parent_path() == standardized(storage_->tempRecordsDirectory());
}

void RecordsManager::deleteRecord(const std::filesystem::path& url) {
    auto& list = isTempRecord(url) ? tempRecords_ : records_;
    std::erase_if(list, [&](const Record& record) { return record.file == url; });
    storage_->remove(url);
    removeTrack(url);
    incidents_.follow(records_, tempRecords_, true);
}

void RecordsManager::removeTrack(const std::filesystem::path& segment) {
    if (const auto track = GpxTrack::fileFor(segment); isRegularFile(track)) {
        storage_->remove(track);
    }
}

std::pair<std::vector<Record>, std::size_t> RecordsManager::index(
    const std::filesystem::path& url) const {
    const auto& list = isTempRecord(url) ? tempRecords_ : records_;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Record& record) { return record.file == url; });
    const std::size_t position =
        found == list.end() ? 0 : static_cast<std::size_t>(found - list.begin());
    return {list, position};
}

}  // namespace trovix
