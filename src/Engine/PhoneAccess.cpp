#include "Engine/PhoneAccess.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "Core/Logging/LogMacros.h"
#include "Engine/RecordingStatusText.h"
#include "Platform/Media/GstThumbnailMaker.h"
#include "Platform/Network/LocalAddresses.h"
#include "Services/FleetUpload/FleetText.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentText.h"
#include "Services/PhoneAccess/HostAndOrigin.h"
#include "Services/PhoneAccess/PhoneAccessRoutes.h"
#include "Services/RecordsExport/PeopleNames.h"
#include "Services/Timeline/Timeline.h"

namespace trovix {
namespace {

// Dates count from 2001-01-01; the page counts from 1970-01-01.
constexpr double kReferenceDateToEpoch = 978307200;

constexpr int kThumbnailWidth = 320;

// A passing outcome lasts as the screen's status does, and is never said for long after.
constexpr double kPassingAtLeast = 3;
constexpr double kPassingAtMost = 60;

double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

PhoneCard phoneCard(const CardHealthStatus& status) {
    PhoneCard card;
    if (status.wear) {
        card.known = true;
        card.wearPercent = status.wear->wearPercent;
        card.bytesWritten = status.wear->bytesWritten;
        card.capacity = status.wear->capacity;
        card.endurance = status.wear->endurance;
        if (status.wear->replaceBy) {
            card.replaceBy =
                status.wear->replaceBy->timeIntervalSinceReferenceDate + kReferenceDateToEpoch;
        }
    }
    if (status.lastCheck) {
        const char* key = "Settings__Card_CheckPassed";
        card.check = "passed";
        switch (status.lastCheck->outcome) {
            case ReadBackResult::Outcome::passed:
                break;
            case ReadBackResult::Outcome::mismatch:
                card.check = "mismatch";
                key = "Settings__Card_CheckMismatch";
                break;
            case ReadBackResult::Outcome::unreadable:
                card.check = "unreadable";
                key = "Settings__Card_CheckUnreadable";
                break;
        }
        card.checkWords = StringTable::main()->localized(key);
        card.checkedSegment = status.lastCheck->name;
        card.checkTime =
            status.lastCheck->time.timeIntervalSinceReferenceDate + kReferenceDateToEpoch;
    }
    return card;
}

}  // namespace

PhoneAccessBridge::PhoneAccessBridge(std::shared_ptr<IRecordingEngine> engine,
                                     std::shared_ptr<IRecordsManager> records,
                                     std::shared_ptr<IMainQueue> mainQueue,
                                     std::function<void(bool start)> recordingAsked,
                                     std::shared_ptr<const CardHealth> card)
    : engine_(std::move(engine)),
      records_(std::move(records)),
      mainQueue_(std::move(mainQueue)),
      recordingAsked_(std::move(recordingAsked)),
      card_(std::move(card)) {
    state_ = {strings_->localized("Recorder__Status_ReadyToRecord"), secondsSinceEpoch()};
}

void PhoneAccessBridge::startRefreshing() {
    refresh();
    std::weak_ptr<PhoneAccessBridge> weak = weak_from_this();
    mainQueue_->asyncAfter(1, [weak] {
        if (auto self = weak.lock()) {
            self->startRefreshing();
        }
    });
}

void PhoneAccessBridge::refresh() {
    RecorderSnapshot next;
    next.recording = engine_->isRecording();
    // The timeline lies beside the loop, where every new segment's name is made.
    const auto timeline = TimelineJournal::in(records_->makeTempRecordURL().parent_path()).read();
    const auto add = [&next, &timeline](const std::vector<Record>& list, bool saved) {
        for (const Record& record : list) {  // newest first, as the manager keeps them
            PhoneRecord listed{record.file.filename().string(), record.file, saved,
                               record.start.timeIntervalSinceReferenceDate + kReferenceDateToEpoch,
                               record.duration};
            if (const auto frames = timeline.frames.find(listed.name);
                frames != timeline.frames.end()) {
                listed.framesExpected = static_cast<long long>(frames->second.expected);
                listed.framesWritten = static_cast<long long>(frames->second.written);
            }
            next.records.push_back(std::move(listed));
        }
    };
    add(records_->tempRecords(), false);
    add(records_->records(), true);
    std::vector<Record> all = records_->tempRecords();
    all.insert(all.end(), records_->records().begin(), records_->records().end());
    for (const Gap& gap : Timeline::gaps(std::move(all), timeline.events)) {
        next.gaps.push_back({gap.from.timeIntervalSinceReferenceDate + kReferenceDateToEpoch,
                             gap.to.timeIntervalSinceReferenceDate + kReferenceDateToEpoch,
                             Timeline::key(gap.cause), Timeline::words(gap.cause)});
    }
    for (const Incident& incident : records_->incidents()) {
        PhoneIncident told{incident.id,
                           Incident::kindKey(incident.kind),
                           incidentReasonText(incident, *strings_),
                           incidentKeptText(incident, *strings_),
                           incident.moment.timeIntervalSinceReferenceDate + kReferenceDateToEpoch,
                           incident.peakG,
                           std::nullopt,
                           std::nullopt,
                           incident.speed,
                           {},
                           incident.firstKept().value_or(std::string()),
                           {},
                           {}};
        // Where its clip is or will be: the page asks the disk, so that a clip made in the
        // background is offered at once.
        if (!records_->incidentsFolder().empty()) {
            told.clip = IIncidentClips::clipFileOf(records_->incidentsFolder(), incident.id);
            told.clipName = PeopleNames::forClipOf(incident);
        }
        told.office = incidentOfficeText(records_->incidentsFolder(), incident.id, *strings_);
        if (incident.place) {
            told.latitude = incident.place->latitude;
            told.longitude = incident.place->longitude;
        }
        for (const IncidentSegment& segment : incident.segments) {
            told.segments.emplace_back(segment.file, Incident::stateKey(segment.state));
        }
        next.incidents.push_back(std::move(told));
    }
    if (passing_) {
        double newest = 0;
        for (const PhoneRecord& record : next.records) {
            newest = std::max(newest, record.start);
        }
        const double age = secondsSinceEpoch() - passing_->since;
        if (age >= kPassingAtMost || (age >= kPassingAtLeast && newest > newestWhenPassing_)) {
            passing_.reset();
        }
    }
    const Said& said = passing_ ? *passing_ : state_;
    next.status = said.text;
    next.statusTime = said.since;
    if (card_) {
        next.card = phoneCard(card_->status());
        // A card that returns other data than it was given is said over whatever else is.
        if (next.card->check == "mismatch" || next.card->check == "unreadable") {
            next.status = next.card->checkWords;
            next.statusTime = next.card->checkTime;
        }
    }
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(next);
}

double PhoneAccessBridge::newestListedStart() const {
    double newest = 0;
    for (const auto* list : {&records_->tempRecords(), &records_->records()}) {
        for (const Record& record : *list) {
            newest = std::max(newest,
                              record.start.timeIntervalSinceReferenceDate + kReferenceDateToEpoch);
        }
    }
    return newest;
}

RecorderSnapshot PhoneAccessBridge::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

bool PhoneAccessBridge::onMainQueue(std::function<bool()> task) {
    if (mainQueue_->isCurrent()) {
        return task();
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    std::weak_ptr<PhoneAccessBridge> weak = weak_from_this();
    mainQueue_->async([weak, task = std::move(task), done] {
        auto self = weak.lock();
        const bool result = self != nullptr && task();
        if (self != nullptr) {
            self->refresh();
        }
        done->set_value(result);
    });
    return answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready && answer.get();
}

bool PhoneAccessBridge::startRecording() {
    return onMainQueue([this] {
        if (engine_->isRecording()) {
            return false;
        }
        if (recordingAsked_) {
            recordingAsked_(true);
        }
        engine_->startRecording();
        return true;
    });
}

bool PhoneAccessBridge::stopRecording() {
    return onMainQueue([this] {
        if (!engine_->isRecording()) {
            return false;
        }
        if (recordingAsked_) {
            recordingAsked_(false);
        }
        engine_->stopRecording();
        return true;
    });
}

bool PhoneAccessBridge::protect() {
    return onMainQueue([this] {
        if (!engine_->isRecording()) {
            return false;
        }
        engine_->protectMoment();
        return true;
    });
}

bool PhoneAccessBridge::save(const PhoneRecord& record) {
    return onMainQueue([this, file = record.file] {
        for (const Record& temporary : records_->tempRecords()) {
            if (temporary.file == file) {
                records_->save(temporary);
                return true;
            }
        }
        return false;
    });
}

bool PhoneAccessBridge::remove(const PhoneRecord& record) {
    return onMainQueue([this, file = record.file] {
        if (records_->index(file).first.empty()) {
            return false;
        }
        records_->deleteRecord(file);
        return true;
    });
}

void PhoneAccessBridge::setState(const char* key) {
    state_ = {strings_->localized(key), secondsSinceEpoch()};
    passing_.reset();  // what is said now is newer
    refresh();
}

void PhoneAccessBridge::setPassing(const char* key) {
    passing_ = Said{strings_->localized(key), secondsSinceEpoch()};
    // The segment it speaks of is the open one: finished, it is listed after the newest now.
    newestWhenPassing_ = newestListedStart();
    refresh();
}

void PhoneAccessBridge::recordingStarted() {
    setState("Recorder__Status_Recording");
}

void PhoneAccessBridge::recordingStopped() {
    setState("Recorder__Status_RecordingStopped");
}

void PhoneAccessBridge::momentProtected() {
    setPassing("Recorder__Status_Protected");
}

void PhoneAccessBridge::impactProtected(double) {
    setPassing("Recorder__Status_Impact");
}

void PhoneAccessBridge::parkingModeChanged(bool parked) {
    setState(parked                   ? "Recorder__Status_Parking"
             : engine_->isRecording() ? "Recorder__Status_Recording"
                                      : "Recorder__Status_ReadyToRecord");
}

void PhoneAccessBridge::noCameraAccess() {
    setState("Recorder__Status_NoCamera");
}

void PhoneAccessBridge::recordingProblem(RecordingProblem problem, bool) {
    // A failed encoder's segment was kept and the next began: that passes; the others hold.
    if (problem == RecordingProblem::writerFailed) {
        setPassing(statusKey(problem));
    } else {
        setState(statusKey(problem));
    }
}

void PhoneAccessBridge::problemOver(RecordingProblem) {
    setState(!engine_->isRecording()      ? "Recorder__Status_ReadyToRecord"
             : engine_->isInParkingMode() ? "Recorder__Status_Parking"
                                          : "Recorder__Status_Recording");
}

PhonePairing::Window PhoneAccess::openPairing() const {
    return pairing_->open(secondsSinceEpoch());
}

PhonePairing::Window PhoneAccess::pairingWindow() const {
    return pairing_->window(secondsSinceEpoch());
}

PhoneAccess::~PhoneAccess() {
    if (liveView_) {
        liveView_->close();
    }
    server_.reset();
}

std::unique_ptr<PhoneAccess> PhoneAccess::start(
    const Options& options, std::shared_ptr<IRecordingEngine> engine,
    std::shared_ptr<IRecordsManager> records, std::shared_ptr<IMainQueue> mainQueue,
    LiveView::AskForFrame askForFrame, std::shared_ptr<ILogWriter> logger, std::string& error) {
    std::unique_ptr<PhoneAccess> access(new PhoneAccess());
    access->pairing_ = std::make_shared<PhonePairing>(
        options.sessionsFile,
        [logger, pairingClosed = options.pairingClosed](PhonePairing::Closed why) {
            if (why == PhonePairing::Closed::paired) {
                TROVIX_LOG_INFO(logger, "Phone access: a phone paired; pairing is closed");
            } else {
                TROVIX_LOG_WARNING(logger, "Phone access: pairing closed after " +
                                               std::to_string(PhonePairing::wrongCodesPerWindow) +
                                               " wrong codes");
            }
            if (pairingClosed) {
                pairingClosed(why);
            }
        });
    access->bridge_ = std::make_shared<PhoneAccessBridge>(engine, records, mainQueue,
                                                          options.recordingAsked, options.card);
    engine->addObserver(access->bridge_);
    access->bridge_->startRefreshing();
    if (askForFrame) {
        access->liveView_ = std::make_shared<LiveView>(std::move(askForFrame));
    }
    access->thumbnails_ = std::make_shared<ThumbnailCache>(
        options.thumbnailsFolder, [](const std::filesystem::path& movie, std::string& error) {
            return movieThumbnailJpeg(movie, kThumbnailWidth, error);
        });
    auto routes =
        std::make_shared<PhoneAccessRoutes>(access->pairing_, access->bridge_, access->liveView_,
                                            access->thumbnails_, secondsSinceEpoch);
    auto door = std::make_shared<HostAndOrigin>(
        HostAndOrigin::namesOfThisComputer(options.hostNames), localAddresses);
    access->server_ = std::make_unique<HttpServer>([routes, door](const HttpRequest& request) {
        if (auto refused = door->refusal(request)) {
            return *std::move(refused);
        }
        return routes->handle(request);
    });
    if (!access->server_->start(options.address, options.port, error)) {
        TROVIX_LOG_ERROR(logger, "Phone access: " + error);
        return nullptr;
    }
    TROVIX_LOG_INFO(logger, "Phone access on " + options.address + ":" +
                                std::to_string(access->server_->port()));
    return access;
}

}  // namespace trovix
