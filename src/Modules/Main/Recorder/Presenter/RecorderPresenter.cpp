/*
 * Runs the recorder screen around one set of options. Taps and app events insert or remove
 * options, the reactions set up in addReactions turn those changes into interactor calls and view
 * updates, and the interactor reports back through the `did` and `show` methods. A second path,
 * driven by secondElapsed, redraws the kept-moment mark and the incident card from the newest
 * moment. Lasting problems share one banner. The presenter is created with `make` and needs its
 * interactor before viewDidLoad; the view may be missing, and then its updates are skipped.
 */
#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"

#include <cmath>

#include "Engine/RecordingStatusText.h"
#include "Platform/Fatal/Fatal.h"
#include "Services/Incidents/IncidentText.h"
#include "Services/Timeline/Timeline.h"

namespace trovix {
namespace {

using Reaction = SetActor<RecorderPresenter::Options>;

// orientationChanged reacts to these two values and ignores the rest, so the camera keeps its last
// landscape direction.
constexpr int kLandscapeRight = 3;
constexpr int kLandscapeLeft = 4;

// "%1" in `text` replaced by `value`, "%2" by `second`.
std::string filled(std::string text, const std::string& value, const std::string& second = {}) {
    // Each mark is replaced once, "%1" first: "In %1, %2 more" with "0:42" and "2" gives "In 0:42,
    // 2 more". A text that holds "%2" loses it when no second value is given.
    for (const auto& [mark, with] : {std::pair{"%1", value}, std::pair{"%2", second}}) {
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, 2, with);
        }
    }
    return text;
}

// "3:41", "0:05", "1:02:03" (a time-lapse's segment lasts hours of the road): whole seconds,
// rounded up, so the count reaches 0:00 only when the segment ends.
std::string countdown(double seconds) {
    // 220.2 s becomes 221, shown as "3:41". A negative time counts as 0.
    const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    const auto two = [](long long value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    const long long hours = whole / 3600;
    // With hours the minutes are padded too: 3723 s is 1 hour, 62 % 60 = 2 minutes and 3 seconds,
    // so "1:02:03". Below an hour the minutes stay unpadded.
    return hours > 0 ? std::to_string(hours) + ":" + two(whole / 60 % 60) + ":" + two(whole % 60)
                     : std::to_string(whole / 60) + ":" + two(whole % 60);
}

}  // namespace

std::shared_ptr<RecorderPresenter> RecorderPresenter::make(
    Callbacks callbacks, std::shared_ptr<const StringTable> strings) {
    std::shared_ptr<RecorderPresenter> presenter(
        new RecorderPresenter(std::move(callbacks), std::move(strings)));
    // The reactions capture weak_from_this, which is still empty inside the constructor, so they
    // are added once the shared_ptr exists.
    presenter->addReactions();
    return presenter;
}

RecorderPresenter::RecorderPresenter(Callbacks callbacks,
                                     std::shared_ptr<const StringTable> strings)
    : callbacks_(std::move(callbacks)), strings_(std::move(strings)) {}

void RecorderPresenter::addReactions() {
    // The reactions are stored in a member of the presenter; a strong pointer in them would keep
    // it alive forever.
    std::weak_ptr<RecorderPresenter> weakSelf = weak_from_this();
    // Reactions 1–4 need the interactor; the assembler always sets one.
    auto withInteractor = [weakSelf](void (RecorderInteractorInput::*call)()) {
        return [weakSelf, call] {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (!self->interactor_) {
                fatal("The recorder presenter has no interactor");
            }
            ((*self->interactor_).*call)();
        };
    };
    using Action = Reaction::Action;
    const auto eternal = Reaction::ExecutionType::eternal;
    // Pausing stops the engine but leaves `recording` in the set, so the wish to record survives
    // the background and removing `paused` starts it again.
    currentOptions_.addReaction(Action::onInsertion({Options::paused}), eternal,
                                withInteractor(&RecorderInteractorInput::stopRecording));
    currentOptions_.addReaction(Action::onRemoval({Options::paused}), eternal,
                                withInteractor(&RecorderInteractorInput::startRecording));
    currentOptions_.addReaction(Action::onInsertion({Options::recording}), eternal,
                                withInteractor(&RecorderInteractorInput::startRecording));
    currentOptions_.addReaction(Action::onRemoval({Options::recording}), eternal,
                                withInteractor(&RecorderInteractorInput::stopRecording));
    // The controls and the preview appear and vanish together; only the preview fades.
    currentOptions_.addReaction(Action::onInsertion({Options::viewRendering}), eternal, [weakSelf] {
        auto self = weakSelf.lock();
        if (auto view = self ? self->view() : nullptr) {
            view->setControlsHidden(false);
            view->setRenderViewVisible(true, kFadeDuration);
        }
    });
    currentOptions_.addReaction(Action::onRemoval({Options::viewRendering}), eternal, [weakSelf] {
        auto self = weakSelf.lock();
        if (auto view = self ? self->view() : nullptr) {
            view->setControlsHidden(true);
            view->setRenderViewVisible(false, kFadeDuration);
        }
    });
}

void RecorderPresenter::viewDidLoad() {
    if (auto view = this->view()) {
        view->showStatus(strings_->localized("Recorder__Status_ReadyToRecord"), kStatusDuration,
                         nullptr);
    }
    // The ready text is shown first, so a status reported during preparation comes after it.
    interactor_->prepareRecording();
}

void RecorderPresenter::viewWillAppear() {
    interactor_->checkCameraAccess();
    interactor_->startCamera();
    // This comes back through configureRenderView, which sets the focus and the view's own
    // settings.
    interactor_->configureView();
}

void RecorderPresenter::viewDidDisappear() {
    // A recording never stops because a screen covers the recorder (the onboarding laid over
    // a recorder that records from the first launch): only an idle camera stops.
    if (!currentOptions_.contains(Options::recording)) {
        interactor_->stopCamera();
    }
    if (auto view = this->view()) {
        view->setExpanded(false);
    }
}

void RecorderPresenter::orientationChanged(int interfaceOrientation) {
    if (interfaceOrientation == kLandscapeRight) {
        interactor_->setCameraOrientation(CameraOrientation::landscapeRight);
    } else if (interfaceOrientation == kLandscapeLeft) {
        interactor_->setCameraOrientation(CameraOrientation::landscapeLeft);
    }
}

void RecorderPresenter::appMovedToBackground() {
    // Only a running recording is paused; otherwise coming back to the foreground would start one
    // nobody asked for.
    if (currentOptions_.contains(Options::recording)) {
        currentOptions_.insert(Options::paused);
    }
}

void RecorderPresenter::appMovingToForeground() {
    // Access may have been changed in the system settings meanwhile, so it is checked before the
    // recording resumes.
    interactor_->checkCameraAccess();
    currentOptions_.remove(Options::paused);
}

void RecorderPresenter::appWillTerminate() {
    // Asks the interactor directly and leaves the options as they are, since nothing is to resume.
    interactor_->stopRecording();
}

void RecorderPresenter::recordTapped() {
    if (currentOptions_.contains(Options::recording)) {
        // Has to come before the removal: that removal calls stopRecording, and didStopRecording
        // looks for `manualAction` to know that the driver ended the recording.
        currentOptions_.insert(Options::manualAction);
        currentOptions_.remove(Options::recording);
    } else {
        currentOptions_.insert(Options::recording);
    }
    showLastingProblem();  // a problem holds the recording only while one is asked for
}

void RecorderPresenter::settingsTapped() {
    if (callbacks_.onSettings) {
        callbacks_.onSettings();
    }
}

void RecorderPresenter::videosTapped() {
    if (callbacks_.onVideos) {
        callbacks_.onVideos();
    }
}

void RecorderPresenter::moreTapped() {
    auto view = this->view();
    if (!view) {
        return;
    }
    // An open panel can be closed at any time, but it opens only while not recording.
    if (view->isExpanded()) {
        view->setExpanded(false);
    } else if (!currentOptions_.contains(Options::recording)) {
        view->setExpanded(true);
    }
}

void RecorderPresenter::draw(RenderCanvas canvas) {
    // While the preview is hidden its canvases are dropped here and the engine is not asked to
    // draw.
    if (currentOptions_.contains(Options::viewRendering)) {
        interactor_->draw(std::move(canvas));
    }
}

void RecorderPresenter::drawableSizeChanged(Size size) {
    interactor_->setDrawableSize(size);
}

void RecorderPresenter::focusTapped(Point unitPoint) {
    // A locked focus ignores taps until focusLockChanged releases it.
    if (cameraFocus_.kind == CameraFocusMode::Kind::locked) {
        return;
    }
    cameraFocus_ = CameraFocusMode::manual(unitPoint);
    interactor_->lockFocus(cameraFocus_);
    if (auto view = this->view()) {
        view->animateFocus(unitPoint);
    }
}

void RecorderPresenter::screenKeptOn(bool kept) {
    // The flag is the opposite of `kept`, so equal values here mean a change. The banner is
    // redrawn only then.
    if (screenMayBlank_ != !kept) {
        screenMayBlank_ = !kept;
        showLastingProblem();
    }
}

void RecorderPresenter::focusLockChanged(bool locked) {
    // Unlocking starts from the middle of the picture, not from the point tapped before the lock.
    cameraFocus_ = locked ? CameraFocusMode::locked() : CameraFocusMode::manual({0.5, 0.5});
    interactor_->lockFocus(cameraFocus_);
    if (locked) {
        if (auto view = this->view()) {
            view->removeFocusPoint();
        }
    }
}

void RecorderPresenter::configureRenderView(const RenderViewSettings& settings,
                                            bool isFocusLocked) {
    cameraFocus_ = isFocusLocked ? CameraFocusMode::locked() : CameraFocusMode::manual({0.5, 0.5});
    // Gives the engine the stored focus at start. The same call writes the lock back to the
    // settings, with the value just read from them.
    interactor_->lockFocus(cameraFocus_);
    if (auto view = this->view()) {
        view->setFocusLocked(isFocusLocked);
        view->applyRenderViewSettings(settings);
    }
}

void RecorderPresenter::didStartRecording(bool showRecording) {
    auto view = this->view();
    if (!view) {
        return;
    }
    view->setRecording(true);
    view->setLastIncidentOffered(interactor_->lastKeptMoment().has_value());
    // A lost camera stays on the banner even though a recording has started; it waits for
    // recordingProblemOver.
    if (lastingProblem_ != RecordingProblem::cameraLost) {
        setLastingProblem(std::nullopt);  // a segment is being written: storage and camera work
    }
    std::weak_ptr<RecorderPresenter> weakSelf = weak_from_this();
    // The preview changes only when the view runs this callback, after the status. The callback
    // may outlast the presenter, so it holds a weak pointer.
    view->showStatus(strings_->localized("Recorder__Status_Recording"), kStatusDuration,
                     [weakSelf, showRecording] {
                         if (auto self = weakSelf.lock()) {
                             if (showRecording) {
                                 self->currentOptions_.insert(Options::viewRendering);
                             } else {
                                 self->currentOptions_.remove(Options::viewRendering);
                             }
                         }
                     });
}

void RecorderPresenter::protectTapped() {
    interactor_->protectMoment();
}

void RecorderPresenter::didProtectMoment() {
    if (auto view = this->view()) {
        view->showStatus(strings_->localized("Recorder__Status_Protected"), kStatusDuration,
                         nullptr);
    }
    // The status passes, while the mark stays until the moment is saved and for a while after.
    markKeptMoment();
}

void RecorderPresenter::didKeepImpact() {
    if (auto view = this->view()) {
        view->showStatus(strings_->localized("Recorder__Status_Impact"), kStatusDuration, nullptr);
    }
    markKeptMoment();
}

// The mark follows the newest kept moment: a press while it holds extends that moment (the
// engine adds to it), so the mark stays one and says the later end.
void RecorderPresenter::markKeptMoment() {
    const auto moment = interactor_->lastKeptMoment();
    if (!moment) {
        return;
    }
    markedIncident_ = moment->incident.id;
    // Starts the count again, so an extended moment gets its full time as saved.
    savedMarkSeconds_ = 0;
    refreshKeptMoment();
}

std::string RecorderPresenter::keptTitle(const Incident& incident, bool saved) const {
    return filled(strings_->localized(saved ? "Recorder__KeptSaved" : "Recorder__Kept"),
                  Timeline::localTimeText(incident.moment));
}

std::string RecorderPresenter::whenSavedText(const KeptMoment& moment) const {
    // Nothing is awaited, so there is no time to tell and the text is empty.
    if (!moment.incident.awaitsSegments()) {
        return {};
    }
    // Segments are awaited but none is the open one, so no countdown is possible and the text says
    // only that saving follows.
    if (!moment.secondsToSegmentEnd) {
        return strings_->localized("Recorder__SavedWhenSegmentFinished");
    }
    const char* key = moment.laterSegments == 0   ? "Recorder__SavedWhenSegmentEnds"
                      : moment.laterSegments == 1 ? "Recorder__SavedWhenNextSegmentEnds"
                                                  : "Recorder__SavedWhenLaterSegmentEnds";
    // With 75.4 s left and three later segments, "%1" becomes "1:16", "%2" becomes "3" and the key
    // is the one for later segments. With 0 or 1 the other two keys are used.
    return filled(strings_->localized(key), countdown(*moment.secondsToSegmentEnd),
                  std::to_string(moment.laterSegments));
}

// Redraws the incident button, the card and the mark from one reading of the newest moment, so the
// three agree. It runs every second and after events, and must give the same result when called
// twice.
void RecorderPresenter::refreshKeptMoment() {
    auto view = this->view();
    if (!view) {
        return;
    }
    const auto moment = interactor_->lastKeptMoment();
    view->setLastIncidentOffered(moment.has_value());
    if (cardShown_) {
        if (moment) {
            const Incident& incident = moment->incident;
            // Saved means that no segment is awaited any more, not that each one could be kept.
            const bool saved = !incident.awaitsSegments();
            view->showIncidentCard(IncidentCardModel{
                keptTitle(incident, saved), incidentReasonText(incident, *strings_),
                incidentKeptText(incident, *strings_), whenSavedText(*moment),
                incidentPlaceText(incident), incident.firstKept().has_value()});
        } else {
            cardShown_ = false;  // deleted meanwhile
            view->showIncidentCard(std::nullopt);
        }
    }
    // Cleared first, so that each early return below leaves it false; only the branch that shows a
    // saved mark sets it again. secondElapsed counts by it.
    markSaysSaved_ = false;
    if (!markedIncident_) {
        return;
    }
    // The moment was deleted, so its mark goes as well.
    if (!moment) {
        markedIncident_.reset();
        view->showKeptMark(std::nullopt);
        return;
    }
    // A newer moment (an impact once the last one was saved) takes the mark over.
    if (moment->incident.id != *markedIncident_) {
        markedIncident_ = moment->incident.id;
        savedMarkSeconds_ = 0;
    }
    const Incident& incident = moment->incident;
    if (incident.awaitsSegments()) {
        // Time counts only once everything is saved; a moment that awaits segments again starts
        // over.
        savedMarkSeconds_ = 0;
        view->showKeptMark(
            KeptMarkModel{keptTitle(incident, false), whenSavedText(*moment), false});
        return;
    }
    // Forgetting the incident also ends the work: later calls return at the check for a marked
    // incident until another moment is marked.
    if (savedMarkSeconds_ >= kSavedMarkSeconds) {
        markedIncident_.reset();
        view->showKeptMark(std::nullopt);
        return;
    }
    // From here each second adds one. If kSavedMarkSeconds were 5, the fifth tick after this first
    // display would take the mark away.
    markSaysSaved_ = true;
    view->showKeptMark(
        KeptMarkModel{keptTitle(incident, true), incidentKeptText(incident, *strings_), true});
}

// Expects to be called once a second, since the counters take each call as one second. The count
// goes up before the redraw, so the redraw already sees the new age of the mark.
void RecorderPresenter::secondElapsed() {
    if (markSaysSaved_) {
        ++savedMarkSeconds_;
    }
    refreshKeptMoment();
    // Without a warning source nothing is counted. An empty warning shows nothing, yet the count
    // has restarted, so the source is asked again only after a full period.
    if (cardWarning_ && ++cardSeconds_ >= kCardStatusSeconds) {
        cardSeconds_ = 0;
        const std::string warning = cardWarning_();
        if (auto view = this->view(); view && !warning.empty()) {
            view->showStatus(warning, kStatusDuration, nullptr);
        }
    }
    // Works like the card warning with its own counter. When both are due in the same second, this
    // status is shown second.
    if (fleetWaiting_ && ++fleetSeconds_ >= kFleetStatusSeconds) {
        fleetSeconds_ = 0;
        const std::string waiting = fleetWaiting_();
        if (auto view = this->view(); view && !waiting.empty()) {
            view->showStatus(waiting, kStatusDuration, nullptr);
        }
    }
}

void RecorderPresenter::phoneTapped() {
    if (auto view = this->view()) {
        view->showPhonePairing();
    }
}

void RecorderPresenter::lastIncidentTapped() {
    // The flag has to be set first, because refreshKeptMoment draws the card only when it is. With
    // no moment kept, that call clears the flag again.
    cardShown_ = true;
    refreshKeptMoment();
}

void RecorderPresenter::incidentCardClosed() {
    cardShown_ = false;
    if (auto view = this->view()) {
        view->showIncidentCard(std::nullopt);
    }
}

void RecorderPresenter::playIncidentTapped() {
    // The moment is read again, so a newer one may be played than the card showed at its last
    // redraw.
    const auto moment = interactor_->lastKeptMoment();
    if (!moment || !moment->incident.firstKept()) {
        return;  // nothing kept yet to play
    }
    // The card is closed before the callback, which may bring up another screen.
    incidentCardClosed();
    if (callbacks_.onPlayIncident) {
        callbacks_.onPlayIncident(moment->incident.id);
    }
}

void RecorderPresenter::incidentsTapped() {
    incidentCardClosed();
    if (callbacks_.onVideos) {
        callbacks_.onVideos();
    }
}

void RecorderPresenter::didChangeParkingMode(bool parked) {
    auto view = this->view();
    if (!view) {
        return;
    }
    view->setParkingMode(parked);
    // When parking ends, the recording text is shown only if a recording is asked for; otherwise
    // just the view's parking state changes.
    if (parked || currentOptions_.contains(Options::recording)) {
        view->showStatus(
            strings_->localized(parked ? "Recorder__Status_Parking" : "Recorder__Status_Recording"),
            kStatusDuration, nullptr);
    }
}

void RecorderPresenter::didStopRecording() {
    auto view = this->view();
    if (view) {
        view->setRecording(false);
    }
    // Brings the preview back even when it was hidden during the recording.
    currentOptions_.insert(Options::viewRendering);
    if (view) {
        view->showStatus(strings_->localized("Recorder__Status_RecordingStopped"), kStatusDuration,
                         nullptr);
    }
    // Tells a stop by the driver from one caused by a pause. The flag is removed before the
    // callback, so one tap reports one recording.
    if (currentOptions_.contains(Options::manualAction)) {
        currentOptions_.remove(Options::manualAction);
        if (callbacks_.onRecorded) {
            callbacks_.onRecorded();
        }
    }
}

void RecorderPresenter::showAlert(const char* titleKey, const char* messageKey) {
    auto view = this->view();
    if (!view) {
        return;
    }
    std::vector<AlertAction> actions;
    actions.push_back({strings_->localized("Action__NotNow"), nullptr});
    // Passes the callback as it was given; the first action has no handler.
    actions.push_back({strings_->localized("Action__Settings"), callbacks_.onOpenSystemSettings});
    view->presentAlert(strings_->localized(titleKey), strings_->localized(messageKey),
                       std::move(actions));
}

void RecorderPresenter::showStorageFailedAlert() {
    showAlert("Alert__StorageFailed_Title", "Alert__StorageFailed_Message");
}

void RecorderPresenter::showStorageFullAlert() {
    showAlert("Alert__StorageFull_Title", "Alert__StorageFull_Message");
}

// The 3-s status says a problem once; a problem that lasts also stays on screen until the
// engine says it is over (or a segment is being written again).
void RecorderPresenter::setLastingProblem(std::optional<RecordingProblem> problem) {
    // The same problem reported again does not redraw the banner.
    if (problem == lastingProblem_) {
        return;
    }
    lastingProblem_ = problem;
    showLastingProblem();
}

// One banner: a problem that holds the recording, then a silent microphone, then a screen that
// may blank.
void RecorderPresenter::showLastingProblem() {
    auto view = this->view();
    if (!view) {
        return;
    }
    if (lastingProblem_) {
        // It holds a recording only when one was asked for (a tap, --record): at rest the
        // screen is plainly not recording, problem or not.
        view->showLastingProblem(strings_->localized(statusKey(*lastingProblem_)),
                                 currentOptions_.contains(Options::recording));
    } else if (microphoneSilent_) {
        view->showLastingProblem(strings_->localized(statusKey(RecordingProblem::microphoneSilent)),
                                 false);
    } else if (screenMayBlank_) {
        view->showLastingProblem(strings_->localized("Recorder__Status_ScreenMayBlank"), false);
    } else {
        // Nothing lasts, so the banner gets an empty text.
        view->showLastingProblem("", false);
    }
}

void RecorderPresenter::recordingProblemOver(RecordingProblem problem) {
    // The engine says a kind of problem is over: the camera delivers, or storage takes
    // segments again (room, a folder, the right to write).
    const auto kind = [](RecordingProblem which) {
        // Problems of one kind end together: with storageFull on the banner, the end of
        // storageMissing clears it, as both are 2. The end of a camera problem is 1 and leaves it.
        switch (which) {
            case RecordingProblem::cameraLost:
            case RecordingProblem::noCamera:
                return 1;
            case RecordingProblem::storageFull:
            case RecordingProblem::storageMissing:
            case RecordingProblem::storageNotWritable:
            case RecordingProblem::storageRemoved:
                return 2;
            default:
                // Adding 3 keeps these clear of the two groups, so each of them is ended only by
                // itself.
                return 3 + static_cast<int>(which);
        }
    };
    // The microphone has its own flag, so its trouble is remembered beneath a problem that holds
    // the recording and shows again once that one is over.
    if (problem == RecordingProblem::microphoneSilent) {
        microphoneSilent_ = false;
        showLastingProblem();
    } else if (lastingProblem_ && kind(*lastingProblem_) == kind(problem)) {
        setLastingProblem(std::nullopt);
    }
}

void RecorderPresenter::showRecordingProblem(RecordingProblem problem, bool recordingEnded) {
    if (problem == RecordingProblem::microphoneSilent) {
        microphoneSilent_ = true;
        showLastingProblem();
    } else if (problem != RecordingProblem::writerFailed) {
        setLastingProblem(problem);  // a failed writer is replaced at once: it does not last
    }
    if (recordingEnded) {
        // Without the flag, a stop reported after this failure does not count as a recording the
        // driver finished.
        currentOptions_.remove(Options::manualAction);
        if (callbacks_.onRecordingFailed) {
            callbacks_.onRecordingFailed();
        }
    }
    // The view is looked up last, so the state and the failure callback are handled even when
    // there is no view.
    auto view = this->view();
    if (!view) {
        return;
    }
    const char* key = statusKey(problem);
    view->showStatus(strings_->localized(key), kStatusDuration, nullptr);
}

void RecorderPresenter::showNoCameraAccessAlert() {
    showAlert("Alert__NoCameraAccess_Title", "Alert__NoCameraAccess_Message");
}

}  // namespace trovix
