#include "Engine/RecordingEngine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "Core/Logging/LogMacros.h"
#include "Platform/Clock/MediaClock.h"

namespace trovix {
namespace {

std::string nameOf(CameraOrientation orientation) {
    switch (orientation) {
        case CameraOrientation::portrait:
            return "portrait";
        case CameraOrientation::portraitUpsideDown:
            return "portraitUpsideDown";
        case CameraOrientation::landscapeRight:
            return "landscapeRight";
        case CameraOrientation::landscapeLeft:
            return "landscapeLeft";
    }
    return "unknown";
}

std::string descriptionOf(const CameraFocusMode& mode) {
    if (mode.kind == CameraFocusMode::Kind::locked) {
        return "locked";
    }
    char text[96];
    std::snprintf(text, sizeof text, "manual((%g, %g))", mode.point.x, mode.point.y);
    return text;
}

std::string sizeText(Size size) {
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", size.width, size.height);
    return text;
}

constexpr std::size_t kRegistrationsRemembered = 8;
// Short segments and a long span before the moment: the span, not the list, bounds it.
constexpr std::size_t kEarlierSegmentsKeptAtMost = kRegistrationsRemembered;

}  // namespace

std::shared_ptr<RecordingEngine> RecordingEngine::make(std::shared_ptr<IRecordingUseCase> useCase,
                                                       Services services) {
    std::shared_ptr<RecordingEngine> engine(
        new RecordingEngine(std::move(useCase), std::move(services)));
    std::weak_ptr<IRecordingUseCase> weakUseCase = engine->useCase_;
    engine->watchdog_ = std::make_shared<CaptureWatchdog>(
        engine->services_.mainQueue,
        [weakUseCase] {
            auto useCase = weakUseCase.lock();
            return useCase ? useCase->framesReceived() : 0;
        },
        engine);
    return engine;
}

RecordingEngine::RecordingEngine(std::shared_ptr<IRecordingUseCase> useCase, Services services)
    : useCase_(std::move(useCase)),
      services_(std::move(services)),
      loop_({services_.recordsManager, services_.storageProvider, services_.recordingSettings,
             services_.analytics, services_.logger, services_.mainQueue, services_.evidence},
            [this](Date from, Date to) { return useCase_->track(from, to); }) {}

void RecordingEngine::addObserver(std::weak_ptr<IRecordingEngineObserver> observer) {
    observers_.push_back(std::move(observer));
}

template <typename Call>
void RecordingEngine::notify(Call call) {
    // A copy: an observer may add another from its call.
    const auto observers = observers_;
    for (const auto& weakObserver : observers) {
        if (auto observer = weakObserver.lock()) {
            call(*observer);
        }
    }
}

void RecordingEngine::prepare() {
    assertMain("RecordingEngine::prepare");
    std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
    useCase_->setHandoverHandler([weakSelf](const SegmentHandover& handover) {
        if (auto self = weakSelf.lock()) {
            self->segmentHandedOver(handover);
        }
    });
    useCase_->setCaptureFaultHandler([weakSelf](const CaptureFault& fault) {
        if (auto self = weakSelf.lock()) {
            self->captureFault(fault);
        }
    });
    useCase_->setFixHandler([weakSelf](const Location& fix) {
        if (auto self = weakSelf.lock()) {
            self->followParking(self->parking_.fix(MediaClock::now(), fix.groundSpeed));
        }
    });
    useCase_->start();
    loop_.trim();
}

void RecordingEngine::checkCameraAccess() {
    if (services_.permissionsProvider->cameraAccess() == PermissionState::refused) {
        notify([](IRecordingEngineObserver& observer) { observer.noCameraAccess(); });
    }
}

void RecordingEngine::applySettings() {
    useCase_->configureCamera(services_.recordingSettings->videoConfiguration());
}

void RecordingEngine::startRecording() {
    assertMain("RecordingEngine::startRecording");
    if (services_.permissionsProvider->cameraAccess() != PermissionState::granted) {
        notify([](IRecordingEngineObserver& observer) { observer.noCameraAccess(); });
        return;
    }
    if (useCase_->isRecording()) {
        return;
    }
    if (const auto room = loop_.makeRoomForNextSegment(); room != SegmentLoop::Room::enough) {
        waitForRoom(room);
        return;
    }
    useCase_->setNextSegmentFolder(loop_.folder());
    // Said before the first segment's name is made, so that the gap it ends holds it.
    loop_.noteEvent(TimelineEvent::Kind::recording);
    if (useCase_->startRecording(loop_.makeSegmentFile())) {
        recordingVolume_ = services_.storageProvider->documentsVolume();
        storageFailed_ = false;
        TROVIX_LOG_IN(services_.logger, LogLevel::info, "startRecording()", "Recording started");
        clipIncidentsWithoutClip();
        resumeWhenCameraReturns_ = false;
        resumeWhenRoom_ = false;
        watchdog_->expectFirstFrame();
        notify([](IRecordingEngineObserver& observer) { observer.recordingStarted(); });
        services_.analytics->logEvent(IAnalyticsService::EventKeys::record,
                                      IAnalyticsService::EventAction::start);
    } else {
        loop_.noteEvent(TimelineEvent::Kind::storage);
        TROVIX_LOG_IN(services_.logger, LogLevel::error, "startRecording()",
                      "The segment file could not be started: recording stopped");
        notify([](IRecordingEngineObserver& observer) {
            observer.recordingProblem(RecordingProblem::cannotWrite, true);
        });
    }
}

void RecordingEngine::stopRecording() {
    assertMain("RecordingEngine::stopRecording");
    if (!useCase_->isRecording()) {
        const bool waitedForCamera = std::exchange(resumeWhenCameraReturns_, false);
        const bool waitedForRoom = std::exchange(resumeWhenRoom_, false);
        if (waitedForCamera || waitedForRoom) {
            finishStoppedRecording();  // waiting for the camera or for room: that wait ends here
        }
        return;
    }
    loop_.noteEvent(TimelineEvent::Kind::stop);
    endChain(nullptr);
}

// Finishes the open segment; once it is registered, recording is reported stopped and then
// `afterStopped` runs (a front end that ends on a problem finds the segment kept).
void RecordingEngine::endChain(std::function<void()> afterStopped) {
    watchdog_->stopExpectingFirstFrame();
    std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
    useCase_->stopRecording([weakSelf, afterStopped = std::move(afterStopped)](
                                const std::filesystem::path& file, std::optional<double> duration) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        self->registerFinished(file, duration);
        self->finishStoppedRecording();
        if (afterStopped) {
            afterStopped();
        }
    });
}

void RecordingEngine::finishStoppedRecording() {
    notify([](IRecordingEngineObserver& observer) { observer.recordingStopped(); });
    loop_.reportCounts();
}

void RecordingEngine::registerFinished(const std::filesystem::path& file,
                                       std::optional<double> duration) {
    assertMain("RecordingEngine::registerFinished");
    const auto which = keepWhenRegistered_.extract(file);
    const bool damaged = damaged_.erase(file) > 0;
    const bool timeLapse = useCase_->isTimeLapseFile(file);
    const auto written =
        services_.counters ? services_.counters->takeWrittenTo(file) : std::nullopt;
    if (storageGone_) {
        // Finished on the card that went away: the repair pass names it once the card is back.
        if (which && which.mapped() != nullptr) {
            incidentSegmentLost(file);
        }
        return;
    }
    if (const auto record = loop_.registerSegment(file, duration, timeLapse, damaged)) {
        if (written) {
            loop_.noteFrames(*record, timeLapse, *written);
        }
        registered_.emplace_back(file, record->file);
        if (registered_.size() > kRegistrationsRemembered) {
            registered_.pop_front();
        }
        if (which && loop_.keep(record->file, which.mapped())) {
            which.mapped() = nullptr;  // kept: the incident follows it by itself
        }
    }
    if (which && which.mapped() != nullptr) {
        incidentSegmentLost(file);
    }
    if (!storageFailed_) {  // a card that refuses writes loses nothing more to the loop
        loop_.trim();
    }
    if (openIncident_) {
        const auto incidents = services_.recordsManager->incidents();
        const bool awaits =
            std::any_of(incidents.begin(), incidents.end(), [&](const Incident& kept) {
                return kept.id == *openIncident_ && kept.awaitsSegments();
            });
        if (!awaits) {
            // The time after the moment is recorded and kept: its clip can be made.
            clipIncident(*openIncident_);
            openIncident_.reset();
            keepUntil_.reset();
        }
    }
}

// An incident kept whole before a stop or a crash ended its clip's making gets it now.
void RecordingEngine::clipIncidentsWithoutClip() {
    const auto folder = services_.recordsManager->incidentsFolder();
    if (clipsCaughtUp_ || !services_.clips || folder.empty()) {
        return;
    }
    clipsCaughtUp_ = true;
    for (const Incident& incident : services_.recordsManager->incidents()) {
        std::error_code error;
        if (incident.id != openIncident_.value_or("") && !incident.awaitsSegments() &&
            !std::filesystem::exists(IIncidentClips::clipFileOf(folder, incident.id), error)) {
            clipIncident(incident.id);
        }
    }
}

// From its kept segments, which the loop never trims; a moment with none kept has no clip.
void RecordingEngine::clipIncident(const std::string& id) {
    if (!services_.clips) {
        return;
    }
    for (const Incident& incident : services_.recordsManager->incidents()) {
        if (incident.id != id || incident.kind == Incident::Kind::saved) {
            continue;
        }
        std::vector<Record> segments;
        for (const IncidentSegment& segment : incident.segments) {
            if (segment.state != IncidentSegment::State::kept) {
                continue;
            }
            for (const Record& record : services_.recordsManager->records()) {
                if (sameSegment(record.file.filename().string(), segment.file)) {
                    segments.push_back(record);
                }
            }
        }
        if (!segments.empty()) {
            services_.clips->clipIncident(incident, segments);
        }
        return;
    }
}

void RecordingEngine::incidentSegmentLost(const std::filesystem::path& provisional) {
    if (!openIncident_) {
        return;
    }
    for (Incident incident : services_.recordsManager->incidents()) {
        if (incident.id != *openIncident_) {
            continue;
        }
        for (IncidentSegment& segment : incident.segments) {
            if (segment.state == IncidentSegment::State::awaited &&
                sameSegment(segment.file, provisional.filename().string())) {
                segment.state = IncidentSegment::State::gone;
            }
        }
        services_.recordsManager->keepIncident(incident);
        return;
    }
}

std::optional<std::filesystem::path> RecordingEngine::registeredFileOf(
    const std::filesystem::path& file) const {
    for (const auto& [provisional, registered] : registered_) {
        if (provisional == file) {
            return registered;
        }
    }
    return std::nullopt;
}

std::optional<IRecordingEngine::OpenSegment> RecordingEngine::openSegment() const {
    const auto open = useCase_->chain().current;
    const auto elapsed = useCase_->segmentElapsed();
    if (!open || !elapsed) {
        return std::nullopt;
    }
    // The length counts the file's seconds; a time-lapse's second shows more of the road.
    const double fileSecondsLeft =
        std::max(0.0, services_.recordingSettings->segmentLength() - *elapsed);
    const double speedUp = useCase_->segmentSpeedUp();
    OpenSegment segment{*open, fileSecondsLeft * speedUp};
    // The segments after this one the open incident's span reaches into, each a whole length.
    const auto record = Record::fromFile(*open);
    const double roadLength = services_.recordingSettings->segmentLength() * speedUp;
    if (keepUntil_ && record && roadLength > 0) {
        const double beyond = keepUntil_->timeIntervalSinceReferenceDate -
                              (record->start.timeIntervalSinceReferenceDate + roadLength);
        if (beyond > 0) {
            segment.laterKept = static_cast<std::size_t>(std::ceil(beyond / roadLength));
            segment.laterSeconds = static_cast<double>(segment.laterKept) * roadLength;
        }
    }
    return segment;
}

// The chain is read from the use case, not from what the main queue has heard so far: a press
// just after a boundary must keep the segment that just ended even though its hand-over has not
// reached this queue yet.
void RecordingEngine::protectMoment() {
    assertMain("RecordingEngine::protectMoment");
    if (!keepMoment(Incident::Kind::protect, SystemWallClock().now(), std::nullopt)) {
        return;
    }
    services_.analytics->logEvent(IAnalyticsService::EventKeys::seg,
                                  IAnalyticsService::EventAction::protect);
    notify([](IRecordingEngineObserver& observer) { observer.momentProtected(); });
}

void RecordingEngine::protectAfterImpact(double peakG, Date when) {
    assertMain("RecordingEngine::protectAfterImpact");
    // Whether a boundary fell between the blow and now (an impact is told a fifth of a second
    // after it), read before the impact's own switch out of parking makes one.
    const auto open = useCase_->chain().current;
    const auto openRecord = open ? Record::fromFile(*open) : std::nullopt;
    const bool boundaryAfterBlow = openRecord && openRecord->start > when;
    const auto kind = inParkingMode_ ? Incident::Kind::parkedImpact : Incident::Kind::impact;
    // A parked car that is hit records at the full rate from now on: the time-lapse segment
    // ends here, and is the segment before the one the moment keeps.
    followParking(parking_.impact(MediaClock::now()));
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.1f g", peakG);
    if (!keepMoment(kind, when, peakG, boundaryAfterBlow)) {
        TROVIX_LOG_INFO(services_.logger,
                        std::string("Impact of ") + peak + " while not recording: nothing kept");
        return;
    }
    loop_.noteImpact(when, peakG);
    TROVIX_LOG_IN(services_.logger, LogLevel::warning, "protectAfterImpact(_:)",
                  std::string("Impact of ") + peak + ": the moment is kept in saved segments");
    services_.analytics->logEvent(IAnalyticsService::EventKeys::seg,
                                  IAnalyticsService::EventAction::impact);
    notify([peakG](IRecordingEngineObserver& observer) { observer.impactProtected(peakG); });
}

// The open segment and the one before it go to the saved ones (each once it is finished and
// registered), and every other segment the clip's span touches: earlier ones as far back as its
// start, and the later ones recorded until its end (kept as each begins, segmentHandedOver);
// false while there is no open segment. With `blowBeforeBoundary` (an impact told after a
// boundary that came after the blow) the segment before the open one holds the blow, and the
// one before that (a time-lapse's half hour, when parked) shows what led to it.
bool RecordingEngine::keepMoment(Incident::Kind kind, Date moment, std::optional<double> peakG,
                                 bool blowBeforeBoundary) {
    const SegmentChain chain = useCase_->chain();
    if (!chain.current) {
        return false;
    }
    using State = IncidentSegment::State;
    std::vector<IncidentSegment> segments;
    const auto keepNow = [&](const std::filesystem::path& registered, const char* which) {
        // A segment saved before (an earlier press) is the moment's all the same.
        if (const auto saved = loop_.keep(registered, which)) {
            segments.push_back({saved->filename().string(), State::kept});
        } else if (const auto& list = services_.recordsManager->records();
                   std::any_of(list.begin(), list.end(), [&](const Record& record) {
                       return sameSegment(record.file.filename().string(),
                                          registered.filename().string());
                   })) {
            segments.push_back({registered.filename().string(), State::kept});
        }
    };
    const auto span = spanAround(kind, moment, chain);
    keepWhenRegistered_.emplace(*chain.current, "protected segment");
    if (chain.previous) {
        std::optional<Date> after = Record::fromFile(*chain.previous)
                                        ? std::optional(Record::fromFile(*chain.previous)->start)
                                        : std::nullopt;
        // Registered segments before the previous one, newest first, each wanted while the one
        // after it starts later than the span does.
        auto earlier = registeredBefore(*chain.previous);
        bool leadUpWanted = blowBeforeBoundary;
        for (std::size_t steps = 0; earlier && steps < kEarlierSegmentsKeptAtMost; ++steps) {
            const bool inSpan = span && after && *after > span->first;
            if (!inSpan && !leadUpWanted) {
                break;
            }
            leadUpWanted = false;
            keepNow(*earlier,
                    inSpan ? "segment the moment's span begins in" : "segment before the impact's");
            const auto record = Record::fromFile(*earlier);
            after = record ? std::optional(record->start) : std::nullopt;
            earlier = registeredBeforeRegistered(*earlier);
        }
        if (const auto registered = registeredFileOf(*chain.previous)) {
            keepNow(*registered, "segment before the protected one");
        } else {
            keepWhenRegistered_.emplace(*chain.previous, "segment before the protected one");
            segments.push_back({chain.previous->filename().string(), State::awaited});
        }
    }
    segments.push_back({chain.current->filename().string(), State::awaited});
    noteIncident(kind, moment, peakG, std::move(segments));
    if (span && openIncident_) {
        keepUntil_ = std::max(keepUntil_.value_or(span->second), span->second);
    }
    return true;
}

// The moment's span in the time of the segments' names: a press is placed by the open
// segment's own clock (the wall clock may have been set since its name was made), a blow by the
// time its sensor gave it. None when the open segment's start is not known.
std::optional<std::pair<Date, Date>> RecordingEngine::spanAround(Incident::Kind kind, Date moment,
                                                                 const SegmentChain& chain) const {
    const auto open = chain.current ? Record::fromFile(*chain.current) : std::nullopt;
    if (!open) {
        return std::nullopt;
    }
    double at = moment.timeIntervalSinceReferenceDate;
    if (kind == Incident::Kind::protect) {
        const auto elapsed = useCase_->segmentElapsed();
        if (!elapsed) {
            return std::nullopt;
        }
        at = open->start.timeIntervalSinceReferenceDate + *elapsed * useCase_->segmentSpeedUp();
    }
    // Seconds the driver may later widen the span to are not kept ahead: the default span.
    return std::pair{Date{at - keptSeconds_}, Date{at + keptSeconds_}};
}

// A segment that begins before the open incident's span ends is one of its own.
void RecordingEngine::keepIfInSpan(const std::filesystem::path& next) {
    if (!openIncident_ || !keepUntil_) {
        return;
    }
    const auto record = Record::fromFile(next);
    if (!record || !(record->start < *keepUntil_)) {
        return;
    }
    for (const Incident& incident : services_.recordsManager->incidents()) {
        if (incident.id != *openIncident_) {
            continue;
        }
        if (std::any_of(incident.segments.begin(), incident.segments.end(),
                        [&](const IncidentSegment& segment) {
                            return sameSegment(segment.file, next.filename().string());
                        })) {
            return;  // a press just after the boundary asked for it already
        }
        keepWhenRegistered_.emplace(next, "segment the moment's span ends in");
        noteIncident(incident.kind, incident.moment, std::nullopt,
                     {{next.filename().string(), IncidentSegment::State::awaited}});
        return;
    }
}

void RecordingEngine::noteIncident(Incident::Kind kind, Date moment, std::optional<double> peakG,
                                   std::vector<IncidentSegment> segments) {
    auto& records = *services_.recordsManager;
    std::optional<Incident> incident;
    if (openIncident_) {
        for (const Incident& known : records.incidents()) {
            if (known.id == *openIncident_ && known.awaitsSegments()) {
                incident = known;
            }
        }
    }
    if (!incident) {
        incident = Incident{};
        incident->id = Incident::idFor(moment);
        incident->kind = kind;
        incident->moment = moment;
        // Where the car was then: the fix nearest the moment, if one came shortly before it.
        // Asked from the start of the oldest segment whose track is still to be written, as
        // the use case forgets the fixes before what it is asked for.
        const Date window{moment.timeIntervalSinceReferenceDate - 30};
        Date from = window;
        const SegmentChain chain = useCase_->chain();
        for (const auto& open : {chain.previous, chain.current}) {
            const auto record =
                open && !registeredFileOf(*open) ? Record::fromFile(*open) : std::nullopt;
            if (record && record->start < from) {
                from = record->start;
            }
        }
        auto points = useCase_->track(from, Date{moment.timeIntervalSinceReferenceDate + 1});
        std::erase_if(points, [window](const TrackPoint& point) { return point.time < window; });
        const auto distance = [moment](const TrackPoint& point) {
            return std::abs(point.time.timeIntervalSinceReferenceDate -
                            moment.timeIntervalSinceReferenceDate);
        };
        const auto nearest = std::min_element(
            points.begin(), points.end(),
            [&](const TrackPoint& a, const TrackPoint& b) { return distance(a) < distance(b); });
        if (nearest != points.end()) {
            incident->place = nearest->location.coordinate;
            incident->speed = nearest->location.groundSpeed ? nearest->location.groundSpeed
                                                            : nearest->location.speed;
        }
    } else if (kind == Incident::Kind::impact || kind == Incident::Kind::parkedImpact) {
        // A blow while a press is kept: the blow is what the moment is remembered by.
        incident->kind = kind;
    }
    if (peakG) {
        incident->peakG = std::max(incident->peakG.value_or(0), *peakG);
    }
    for (IncidentSegment& segment : segments) {
        const auto same = std::find_if(
            incident->segments.begin(), incident->segments.end(),
            [&](const IncidentSegment& known) { return sameSegment(known.file, segment.file); });
        if (same == incident->segments.end()) {
            incident->segments.push_back(std::move(segment));
        } else if (same->state != IncidentSegment::State::kept) {
            *same = std::move(segment);
        }
    }
    std::stable_sort(incident->segments.begin(), incident->segments.end(),
                     [](const IncidentSegment& a, const IncidentSegment& b) {
                         const auto first = Record::fromFile(a.file);
                         const auto second = Record::fromFile(b.file);
                         return first && second && first->start < second->start;
                     });
    if (!records.keepIncident(*incident)) {
        TROVIX_LOG_IN(services_.logger, LogLevel::error, "protectMoment()",
                      "The incident " + incident->id + " could not be kept");
        return;
    }
    openIncident_ = incident->id;
}

// The registered segment recorded just before `provisional`, whether or not that one is
// registered yet.
std::optional<std::filesystem::path> RecordingEngine::registeredBefore(
    const std::filesystem::path& provisional) const {
    for (auto entry = registered_.begin(); entry != registered_.end(); ++entry) {
        if (entry->first == provisional) {
            return entry == registered_.begin() ? std::nullopt
                                                : std::optional(std::prev(entry)->second);
        }
    }
    return registered_.empty() ? std::nullopt : std::optional(registered_.back().second);
}

// The registered segment recorded just before the registered `file`.
std::optional<std::filesystem::path> RecordingEngine::registeredBeforeRegistered(
    const std::filesystem::path& file) const {
    for (auto entry = registered_.begin(); entry != registered_.end(); ++entry) {
        if (entry->second == file) {
            return entry == registered_.begin() ? std::nullopt
                                                : std::optional(std::prev(entry)->second);
        }
    }
    return std::nullopt;
}

// Room for the segment after the open one, made now so the recording queue only has to swap
// files at the boundary; no room, and the chain ends there.
void RecordingEngine::prepareNextSegment() {
    const bool room =
        loop_.makeRoomForNextSegment({useCase_->chain().current}) == SegmentLoop::Room::enough;
    useCase_->setNextSegmentFolder(room ? std::optional<std::filesystem::path>(loop_.folder())
                                        : std::nullopt);
}

// A full disk or a folder that cannot be reached is a cause that can go (another program frees
// space, a card comes back): recording waits, with its loop whole, and resumes by itself.
void RecordingEngine::waitForRoom(SegmentLoop::Room room) {
    resumeWhenRoom_ = true;
    loop_.noteEvent(TimelineEvent::Kind::storage);
    checksUntilRoomRetry_ = kChecksBetweenRoomRetries;
    const bool full = room == SegmentLoop::Room::full;
    const RecordingProblem problem = full ? RecordingProblem::storageFull
                                     : room == SegmentLoop::Room::notWritable
                                         ? RecordingProblem::storageNotWritable
                                         : RecordingProblem::storageMissing;
    TROVIX_LOG_IN(services_.logger, LogLevel::warning, "waitForRoom(_:)",
                  full ? "Storage is full: recording waits for room"
                  : problem == RecordingProblem::storageNotWritable
                      ? "The video folder cannot be written: recording waits until it can be"
                      : "The video folder cannot be reached: recording waits for it");
    notify([full, problem](IRecordingEngineObserver& observer) {
        if (full) {
            observer.storageFull();
        }
        observer.recordingProblem(problem, false);
    });
}

void RecordingEngine::retryWhenThereIsRoom() {
    // A card put back is looked for at every check (a stat): it is what the driver waits for.
    if (storageGone_) {
        if (!storageIsBack()) {
            return;
        }
        checksUntilRoomRetry_ = 1;
    }
    if (--checksUntilRoomRetry_ > 0) {
        return;
    }
    checksUntilRoomRetry_ = kChecksBetweenRoomRetries;
    if (!storageIsBack()) {
        return;
    }
    if (loop_.makeRoomForNextSegment({std::nullopt, true}) == SegmentLoop::Room::enough) {
        TROVIX_LOG_IN(services_.logger, LogLevel::info, "waitForRoom(_:)",
                      "There is room again: recording resumes");
        resumeWhenRoom_ = false;
        notify([](IRecordingEngineObserver& observer) {
            observer.problemOver(RecordingProblem::storageFull);
        });
        startRecording();
    }
}

bool RecordingEngine::storageWentAway() {
    if (!recordingVolume_) {
        return false;
    }
    const auto now = services_.storageProvider->documentsVolume();
    if (now == recordingVolume_) {
        return false;
    }
    const auto& storage = *services_.storageProvider;
    storageRemoved(now && storage.isFolder(storage.tempRecordsDirectory())
                       ? "another drive is mounted in its place"
                       : "its drive is gone");
    return true;
}

// A pulled card takes its open segment with it: that segment is finished where it was (the
// file stays open on the card the kernel let go of), nothing is made elsewhere, and the
// driver hears it once.
void RecordingEngine::storageRemoved(const std::string& why) {
    storageGone_ = true;
    resumeWhenRoom_ = true;
    recordingVolume_.reset();
    checksUntilRoomRetry_ = kChecksBetweenRoomRetries;
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "storageRemoved()",
                  "The storage of " + services_.storageProvider->documentsDirectory().string() +
                      " went away while recording (" + why +
                      "): the open segment ends with it; recording resumes when it is back");
    services_.analytics->logEvent(IAnalyticsService::EventKeys::record,
                                  IAnalyticsService::EventAction::storageRemoved);
    loop_.noteEvent(TimelineEvent::Kind::storage);
    useCase_->setNextSegmentFolder(std::nullopt);
    useCase_->rollOver(false);
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingProblem(RecordingProblem::storageRemoved, false);
    });
}

bool RecordingEngine::storageIsBack() {
    auto& storage = *services_.storageProvider;
    if (!storageGone_ && storage.isFolder(storage.tempRecordsDirectory())) {
        return true;
    }
    if (!storage.ensureFolders() || !storage.documentsVolume()) {
        return false;
    }
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "storageIsBack()",
                  "The storage of " + storage.documentsDirectory().string() +
                      " is there: its videos are read again and repaired");
    services_.recordsManager->reload();
    loop_.reportCounts();
    if (std::exchange(storageGone_, false)) {
        notify([](IRecordingEngineObserver& observer) {
            observer.problemOver(RecordingProblem::storageRemoved);
        });
    }
    return true;
}

void RecordingEngine::storageFailed(int error) {
    storageFailed_ = true;
    recordingVolume_.reset();
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "storageFailed(_:)",
                  "The storage of " + services_.storageProvider->documentsDirectory().string() +
                      " refuses writes (" + std::strerror(error) +
                      "): recording stopped, and nothing on it is deleted");
    services_.analytics->logEvent(IAnalyticsService::EventKeys::record,
                                  IAnalyticsService::EventAction::storageFailed);
    loop_.noteEvent(TimelineEvent::Kind::storage);
    if (const auto open = useCase_->chain().current) {
        damaged_.insert(*open);
    }
    const auto tell = [](IRecordingEngineObserver& observer) {
        observer.storageFailed();
        observer.recordingProblem(RecordingProblem::storageFailed, true);
    };
    if (!useCase_->isRecording()) {  // the chain ended at a boundary the card refused
        notify([tell](IRecordingEngineObserver& observer) {
            observer.recordingStopped();
            tell(observer);
        });
        return;
    }
    std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
    endChain([weakSelf, tell] {
        if (auto self = weakSelf.lock()) {
            self->notify(tell);
        }
    });
}

bool RecordingEngine::storageRefuses() {
    const int error = services_.storageProvider->writeCheck();
    if (error == 0 || error == ENOSPC) {
        return false;  // a full card is the loop's to handle
    }
    if (error == ENOTCONN || error == ENODEV || error == ENOENT || error == ECONNABORTED ||
        error == ENXIO) {
        storageRemoved(std::strerror(error));
    } else {
        storageFailed(error);
    }
    return true;
}

void RecordingEngine::segmentHandedOver(const SegmentHandover& handover) {
    assertMain("RecordingEngine::segmentHandedOver");
    // A segment whose writer failed because its card went away is the card's news, not the
    // writer's: said as such before it is registered (it is not, the card being gone).
    if (!storageGone_ && !handover.next && storageWentAway()) {
        registerFinished(handover.finished, handover.duration);
        return;
    }
    // Before the finished one is registered: the incident must not look whole in between.
    if (handover.next) {
        keepIfInSpan(*handover.next);
    }
    registerFinished(handover.finished, handover.duration);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "validateSegmentDuration(_:)",
                  "The segment writing stoped");
    if (handover.next) {
        prepareNextSegment();
        return;
    }
    if (resumeWhenCameraReturns_ || useCase_->isRecording()) {
        return;  // the next segment starts once the camera is back, or has started already
    }
    if (resumeWhenRoom_ || storageFailed_) {
        return;  // the card went away or failed: that was said, and is waited for or final
    }
    if (const auto room = loop_.makeRoomForNextSegment(); room != SegmentLoop::Room::enough) {
        TROVIX_LOG_IN(services_.logger, LogLevel::debug, "validateSegmentDuration(_:)",
                      "Reached storage is FULL");
        waitForRoom(room);
        return;
    }
    if (storageRefuses()) {
        return;  // the card, not the writer: said as such
    }
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "validateSegmentDuration(_:)",
                  "The next segment could not be started: recording stopped");
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingStopped();
        observer.recordingProblem(RecordingProblem::cannotWrite, true);
    });
}

void RecordingEngine::startCamera() {
    assertMain("RecordingEngine::startCamera");
    useCase_->startCamera();
    watchdog_->cameraStarted();
}

void RecordingEngine::stopCamera() {
    assertMain("RecordingEngine::stopCamera");
    watchdog_->cameraStopped();
    useCase_->stopCamera();
}

void RecordingEngine::watchdogTick() {
    retryMicrophone();
    if (resumeWhenRoom_) {
        retryWhenThereIsRoom();
    } else if (useCase_->isRecording() && !storageWentAway()) {
        prepareNextSegment();  // the disk may fill during a segment, from us or others
        checkWriter();
        checkFileSize();
    }
}

// A microphone that stopped is tried again every few checks; a retry that brought no new
// fault by the next one means it works again (a sound server back, a microphone plugged in).
void RecordingEngine::retryMicrophone() {
    if (!microphoneLost_ || --checksUntilMicrophoneRetry_ > 0) {
        return;
    }
    checksUntilMicrophoneRetry_ = kChecksBetweenMicrophoneRetries;
    if (!std::exchange(microphoneFaultSinceRetry_, false)) {
        microphoneLost_ = false;
        TROVIX_LOG_IN(services_.logger, LogLevel::info, "retryMicrophone()",
                      "The microphone works again");
        notify([](IRecordingEngineObserver& observer) {
            observer.problemOver(RecordingProblem::microphoneSilent);
        });
        return;
    }
    useCase_->reopenMicrophone();
}

// A writer that failed mid-segment (its encoder, its file) takes no more frames: the segment
// is finished and kept now, not at its length, and the next one starts with a new writer.
// Writers that keep failing as soon as they start end the recording.
void RecordingEngine::checkWriter() {
    if (!useCase_->writerFailed()) {
        const auto elapsed = useCase_->segmentElapsed();
        if (elapsed && *elapsed >= kHealthyWriterSeconds) {
            writerFailuresInARow_ = 0;
        }
        return;
    }
    if (storageRefuses()) {
        return;
    }
    // Kept with what its file plays: a write that failed may have left it cut off or empty.
    if (const auto open = useCase_->chain().current) {
        damaged_.insert(*open);
    }
    if (++writerFailuresInARow_ > kWriterFailuresTolerated) {
        TROVIX_LOG_IN(services_.logger, LogLevel::error, "checkWriter()",
                      "The video writer fails again and again: recording stopped");
        writerFailuresInARow_ = 0;
        std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
        endChain([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->notify([](IRecordingEngineObserver& observer) {
                    observer.recordingProblem(RecordingProblem::cannotWrite, true);
                });
            }
        });
        return;
    }
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "checkWriter()",
                  "The video writer failed: the segment is kept and the next one started");
    useCase_->rollOver(true);
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingProblem(RecordingProblem::writerFailed, false);
    });
}

// FAT32 takes no file of 4 GiB or more, and a long segment at a high quality passes that: the
// writer would fail at the limit and the segment end there, damaged. Ended a little before,
// it is finished whole and the next one takes the following frame.
void RecordingEngine::checkFileSize() {
    if (!services_.largestFile) {
        return;
    }
    const auto open = useCase_->chain().current;
    if (!open) {
        return;
    }
    const auto folder = open->parent_path();
    if (!largestFile_ || largestFile_->first != folder) {
        largestFile_.emplace(folder, services_.largestFile(folder));
    }
    const auto& limit = largestFile_->second;
    const auto size = services_.storageProvider->fileSize(*open);
    if (!limit || !size) {
        return;
    }
    const double bytesPerSecond =
        static_cast<double>(services_.recordingSettings->videoConfiguration().bitRate()) / 8.0;
    const auto margin =
        static_cast<std::uint64_t>(bytesPerSecond * kFileLimitSeconds) + *limit / kFileLimitShare;
    if (static_cast<std::uint64_t>(*size) + margin < *limit) {
        return;
    }
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "checkFileSize()",
                  "The segment " + open->filename().string() + " ends at " + std::to_string(*size) +
                      " bytes, before the largest file its volume takes (" +
                      std::to_string(*limit) + "): the next one goes on");
    useCase_->rollOver(true);
}

void RecordingEngine::noFirstFrame() {
    if (waitsForAMissingCamera_ && (useCase_->isRecording() || resumeWhenCameraReturns_)) {
        // As a lost camera is: retried, and recording starts once it delivers.
        watchdog_->markLost("no frame came from the camera");
        return;
    }
    resumeWhenCameraReturns_ = false;
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "checkCapture()",
                  "No frame came from the camera: recording stopped");
    if (useCase_->isRecording()) {
        std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
        useCase_->stopRecording(
            [weakSelf](const std::filesystem::path& file, std::optional<double> duration) {
                if (auto self = weakSelf.lock()) {
                    self->registerFinished(file, duration);
                }
            });
    }
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingStopped();
        observer.recordingProblem(RecordingProblem::noCamera, true);
    });
}

void RecordingEngine::cameraDeliversAgain() {
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "checkCapture()", "The camera delivers again");
    notify([](IRecordingEngineObserver& observer) {
        observer.problemOver(RecordingProblem::cameraLost);
    });
    if (std::exchange(resumeWhenCameraReturns_, false)) {
        startRecording();
    }
}

void RecordingEngine::reopenCamera() {
    useCase_->stopCamera();
    useCase_->startCamera();
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingProblem(RecordingProblem::cameraLost, false);
    });
}

void RecordingEngine::cameraHealthy() {
    const auto elapsed = useCase_->segmentElapsed();
    if (elapsed && *elapsed >= services_.recordingSettings->segmentLength() + kSegmentOverrun) {
        useCase_->rollOver(true);  // frames are late: the segment still ends on time
    }
}

void RecordingEngine::captureFault(const CaptureFault& fault) {
    const bool ended = fault.kind == CaptureFault::Kind::ended;
    if (fault.source == CaptureFault::Source::microphone) {
        microphoneFaultSinceRetry_ = true;
        if (!std::exchange(microphoneLost_, true)) {
            checksUntilMicrophoneRetry_ = kChecksBetweenMicrophoneRetries;
            TROVIX_LOG_IN(
                services_.logger, LogLevel::error, "captureFault(_:)",
                "The microphone stopped (" + fault.message + "): recording goes on with silence");
            notify([](IRecordingEngineObserver& observer) {
                observer.recordingProblem(RecordingProblem::microphoneSilent, false);
            });
        }
        return;
    }
    watchdog_->markLost(ended ? "the camera's stream ended" : "camera error: " + fault.message);
}

void RecordingEngine::cameraLost(const std::string& reason) {
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "cameraLost(_:)",
                  "The camera was lost (" + reason + ")");
    if (useCase_->isRecording()) {
        resumeWhenCameraReturns_ = true;
        loop_.noteEvent(TimelineEvent::Kind::cameraLost);
        useCase_->rollOver(false);  // the open segment is finished and kept
    }
    notify([](IRecordingEngineObserver& observer) {
        observer.recordingProblem(RecordingProblem::cameraLost, false);
    });
}

void RecordingEngine::setParkingModeAllowed(bool allowed) {
    assertMain("RecordingEngine::setParkingModeAllowed");
    if (std::exchange(parkingAllowed_, allowed) != allowed) {
        updateParkingMode(allowed ? "allowed in the settings" : "turned off in the settings");
    }
}

void RecordingEngine::parkedSignal(bool held) {
    assertMain("RecordingEngine::parkedSignal");
    followParking(parking_.signal(held, MediaClock::now()));
    settleParkingLater();
}

void RecordingEngine::toggleParkingMode() {
    assertMain("RecordingEngine::toggleParkingMode");
    followParking(parking_.toggle(MediaClock::now()));
    settleParkingLater();
}

void RecordingEngine::ignitionChanged(bool online) {
    assertMain("RecordingEngine::ignitionChanged");
    followParking(parking_.ignition(online, MediaClock::now()));
    settleParkingLater();
}

void RecordingEngine::motionFelt() {
    assertMain("RecordingEngine::motionFelt");
    followParking(parking_.motion(MediaClock::now()));
}

// A park the signal or the toggle asked for takes effect once it has held.
void RecordingEngine::settleParkingLater() {
    const auto pending = parking_.pending(MediaClock::now());
    if (!pending) {
        return;
    }
    std::weak_ptr<RecordingEngine> weakSelf = weak_from_this();
    services_.mainQueue->asyncAfter(pending->delay, [weakSelf, generation = pending->generation] {
        if (auto self = weakSelf.lock()) {
            self->followParking(self->parking_.settle(generation));
        }
    });
}

void RecordingEngine::followParking(const std::optional<ParkingDetector::Change>& change) {
    if (!change) {
        return;
    }
    using Reason = ParkingDetector::Reason;
    char why[64];
    switch (change->reason) {
        case Reason::stoodStill: {
            const double still = parking_.rules().stillFor;
            if (still >= 60 && std::fmod(still, 60) == 0) {
                std::snprintf(why, sizeof why, "the car has stood still for %.0f min", still / 60);
            } else {
                std::snprintf(why, sizeof why, "the car has stood still for %.0f s", still);
            }
            return updateParkingMode(why);
        }
        case Reason::drivesOff:
            std::snprintf(why, sizeof why, "the car moves at %.0f km/h",
                          change->speed.value_or(0) * 3.6);
            return updateParkingMode(why);
        case Reason::signalOn:
            return updateParkingMode("the parked signal is on");
        case Reason::driverOn:
            return updateParkingMode("turned on by the driver");
        case Reason::signalOff:
            return updateParkingMode("the parked signal is off");
        case Reason::driverOff:
            return updateParkingMode("turned off by the driver");
        case Reason::impact:
            return updateParkingMode("an impact");
        case Reason::ignitionOff:
            return updateParkingMode("the ignition is off");
        case Reason::ignitionOn:
            return updateParkingMode("the ignition is on");
        case Reason::motionFelt:
            return updateParkingMode("the accelerometer feels the car move");
    }
}

void RecordingEngine::updateParkingMode(const std::string& why) {
    const bool parked = parkingAllowed_ && parking_.isParked();
    if (parked == inParkingMode_) {
        return;
    }
    inParkingMode_ = parked;
    loop_.noteEvent(TimelineEvent::Kind::parking);
    // The open segment ends here and the next starts the new way, in the same step.
    useCase_->setTimeLapse(parked);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "updateParkingMode(_:)",
                  parked ? "Parking mode (" + why + "): one frame a second, no sound"
                         : "Parking mode ends (" + why + "): recording at the full rate");
    notify([parked](IRecordingEngineObserver& observer) { observer.parkingModeChanged(parked); });
}

void RecordingEngine::setDrawableSize(Size size) {
    useCase_->setDrawableSize(size);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "setDrawableSize(_:)",
                  "Render drawable size changed to " + sizeText(size));
}

void RecordingEngine::setCameraOrientation(CameraOrientation orientation) {
    useCase_->setCameraOrientation(orientation);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "setCameraOrientation(_:)",
                  "Camera orientation changed to " + nameOf(orientation));
}

void RecordingEngine::setFocus(CameraFocusMode mode) {
    useCase_->setFocus(mode);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "lockFocus(_:)",
                  "Camera focus mode changed to " + descriptionOf(mode));
}

}  // namespace trovix
