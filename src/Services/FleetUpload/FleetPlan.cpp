/*
 * Works out what still has to go to the store by setting the folders' contents against the
 * ledger's marks. make() takes the incidents first and builds an item for each one that is ready,
 * with its files, their object keys and the event that lists those keys. addSegments() then
 * appends the saved segments and, when asked, the temporary ones. Nothing here sends or marks
 * anything: the uploader walks the finished plan and marks each item itself, and the next plan
 * leaves out what is marked by then.
 */
#include "Services/FleetUpload/FleetPlan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "Platform/Storage/FileOperations.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsExport/PeopleNames.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

namespace {

// -1 stands for a file that is missing, irregular or unreadable, so that 0 stays a true size;
// callers test for >= 0 or < 0.
std::int64_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return -1;
    }
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// A time that cannot be read counts as age 0, so make() takes the clip for a fresh one and goes on
// waiting for its manifest.
double ageSeconds(const std::filesystem::path& file) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error) {
        return 0;
    }
    return std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - written)
        .count();
}

// Cuts at the last dot: "a.b.mp4" gives "a.b", and a name without a dot comes back whole.
std::string withoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void addSegments(const std::filesystem::path& folder, FleetWork::Kind kind,
                 const std::string& vehicle, const FleetLedger& ledger,
                 std::vector<FleetWork>& work) {
    std::error_code error;
    std::vector<Record> segments;
    for (const auto& file : FileOperations::contentsOfDirectory(folder, error)) {
        // A route is no item of its own; it is added below to the segment it belongs to.
        if (file.extension() == ".gpx" || file.filename().string().starts_with(".")) {
            continue;
        }
        auto record = Record::fromFile(file);
        // Named without a length: still recorded, or not yet repaired.
        if (record && record->duration > 0 && sizeOf(file) >= 0) {
            segments.push_back(std::move(*record));
        }
    }
    // Sorted before appending, so that newest first holds within this folder while the items
    // already in `work` keep their place ahead.
    std::sort(segments.begin(), segments.end(),
              [](const Record& a, const Record& b) { return a.start > b.start; });
    for (const Record& segment : segments) {
        FleetWork item;
        item.kind = kind;
        item.mark = FleetLedger::fileMark(segment.file);
        // The mark is made from the file's name without its folder, so a segment sent from one
        // folder counts as sent under the same name in the other.
        if (ledger.isSent(item.mark)) {
            continue;
        }
        item.files.push_back(
            {segment.file,
             FleetPlan::objectKey(vehicle, segment.start, PeopleNames::forSegment(segment.start)),
             sizeOf(segment.file)});
        const auto track = GpxTrack::fileFor(segment.file);
        // The route is optional: without one the item holds the segment alone.
        if (const auto size = sizeOf(track); size >= 0) {
            item.files.push_back(
                {track,
                 FleetPlan::objectKey(vehicle, segment.start,
                                      PeopleNames::forSegment(segment.start, ".gpx")),
                 size});
        }
        work.push_back(std::move(item));
    }
}

}  // namespace

// The event's text counts as well: a body of 400 bytes with files of 1000 and 50 gives 1450.
std::int64_t FleetWork::bytes() const {
    std::int64_t total = static_cast<std::int64_t>(eventBody.size());
    for (const auto& file : files) {
        total += file.size;
    }
    return total;
}

std::string FleetPlan::objectKey(const std::string& vehicle, Date moment, const std::string& name) {
    // Rounded down before the cast, which by itself would cut towards zero and move a moment
    // before 1970 to the next second.
    const auto seconds = static_cast<std::time_t>(
        std::floor(moment.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds));
    std::tm fields{};
    // Ten characters and the closing zero fit; the zeros stay as the date when the moment has no
    // local time.
    char date[16] = "0000/00/00";
    if (::localtime_r(&seconds, &fields) != nullptr) {
        std::strftime(date, sizeof date, "%Y/%m/%d", &fields);
    }
    return vehicle + "/" + date + "/" + name;
}

std::string FleetPlan::eventJson(const Incident& incident, const std::string& vehicle,
                                 const std::vector<std::string>& keys) {
    // The unknown values start as null and are overwritten below, so a reader finds the same keys
    // in every event.
    nlohmann::json event{{"id", incident.id},
                         {"vehicle", vehicle},
                         {"reason", Incident::kindKey(incident.kind)},
                         {"time", isoTimeText(incident.moment)},
                         {"lat", nullptr},
                         {"lon", nullptr},
                         {"speed", nullptr},
                         {"peakG", nullptr},
                         {"files", keys}};
    if (incident.place) {
        event["lat"] = incident.place->latitude;
        event["lon"] = incident.place->longitude;
    }
    if (incident.speed) {
        event["speed"] = *incident.speed;
    }
    if (incident.peakG) {
        event["peakG"] = *incident.peakG;
    }
    return event.dump(2) + "\n";
}

FleetPlan FleetPlan::make(const Sources& sources, const std::string& vehicle,
                          const FleetLedger& ledger, bool temporaries,
                          double manifestGraceSeconds) {
    FleetPlan plan;
    // Read here, on the uploader's thread, without a logger: the records manager's own store
    // says what it cannot read.
    const IncidentStore store(sources.incidentsFolder, nullptr);
    for (const Incident& incident : store.incidents()) {
        const std::string mark = FleetLedger::incidentMark(incident.id);
        if (ledger.isSent(mark)) {
            continue;
        }
        // Counted before the clip is looked for, so the plan can hold no work and still report
        // incidents waiting; the uploader then looks again sooner.
        ++plan.incidentsWaiting;
        const auto clip = IIncidentClips::clipFileOf(sources.incidentsFolder, incident.id);
        const auto clipSize = sizeOf(clip);
        if (clipSize < 0) {
            continue;  // not made yet
        }
        plan.bytesWaiting += clipSize;
        const auto manifest = EvidenceManifest::fileFor(clip);
        const auto track = GpxTrack::fileFor(clip);
        const auto manifestSize = sizeOf(manifest);
        const auto trackSize = sizeOf(track);
        // A missing file's -1 must not lower the sum: a manifest of 2000 bytes and no route add
        // 2000.
        plan.bytesWaiting +=
            std::max<std::int64_t>(0, manifestSize) + std::max<std::int64_t>(0, trackSize);
        // With a grace of 120, a clip 30 seconds old without a manifest waits, and one 120 seconds
        // old goes without it. A manifest that is there ends the wait at once.
        if (incident.awaitsSegments() ||
            (manifestSize < 0 && ageSeconds(clip) < manifestGraceSeconds)) {
            continue;
        }
        FleetWork item;
        item.kind = FleetWork::Kind::incident;
        item.mark = mark;
        item.incidentId = incident.id;
        const std::string name = PeopleNames::forClipOf(incident);
        // The names stay together in a listing: "a.mp4" brings "a.gpx", "a.mp4.json" and
        // "a.event.json".
        const std::string stem = withoutExtension(name);
        item.files.push_back({clip, objectKey(vehicle, incident.moment, name), clipSize});
        if (trackSize >= 0) {
            item.files.push_back(
                {track, objectKey(vehicle, incident.moment, stem + ".gpx"), trackSize});
        }
        if (manifestSize >= 0) {
            item.files.push_back(
                {manifest, objectKey(vehicle, incident.moment, name + ".json"), manifestSize});
        }
        // Gathered after the optional files were added, so the event names just the objects that
        // go with it.
        std::vector<std::string> keys;
        for (const auto& file : item.files) {
            keys.push_back(file.key);
        }
        item.eventKey = objectKey(vehicle, incident.moment, stem + ".event.json");
        item.eventBody = eventJson(incident, vehicle, keys);
        plan.work.push_back(std::move(item));
    }
    // Segments go behind all incidents and do not enter incidentsWaiting or bytesWaiting.
    addSegments(sources.savedFolder, FleetWork::Kind::savedSegment, vehicle, ledger, plan.work);
    if (temporaries) {
        addSegments(sources.temporaryFolder, FleetWork::Kind::temporarySegment, vehicle, ledger,
                    plan.work);
    }
    return plan;
}

}  // namespace trovix
