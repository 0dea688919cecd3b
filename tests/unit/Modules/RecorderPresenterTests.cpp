/*
 * Drives a real RecorderPresenter between a fake interactor, which notes the commands it gets, and
 * a fake view, which keeps what it was last told to show. Tests play the user (taps), the system
 * (foreground, orientation, seconds passing) and the interactor (recording started, stopped,
 * problems), and then look at both fakes and at the counters behind the owner's callbacks. No real
 * time passes: countdowns and periodic texts move only when a test calls secondElapsed, and a
 * status ends only when a test runs its completion. The presenter's option set carries the
 * recording state from one event to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "Modules/Main/Recorder/Presenter/RecorderPresenter.h"
#include "RecorderFakes.h"
#include "Services/Timeline/Timeline.h"

namespace trovix {
namespace {

using Options = RecorderPresenter::Options;

// Orientation and focus go to vectors of their own, so they do not show up in calls; a test of the
// order of commands does not see them.
class FakeInteractor final : public RecorderInteractorInput {
public:
    void prepareRecording() override { calls.push_back("prepare"); }
    void checkCameraAccess() override { calls.push_back("checkAccess"); }
    void startCamera() override { calls.push_back("startCamera"); }
    void stopCamera() override { calls.push_back("stopCamera"); }
    void configureView() override { calls.push_back("configureView"); }
    void startRecording() override { calls.push_back("start"); }
    void stopRecording() override { calls.push_back("stop"); }
    void protectMoment() override { calls.push_back("protect"); }
    void setDrawableSize(Size) override { calls.push_back("drawableSize"); }
    void setCameraOrientation(CameraOrientation value) override { orientations.push_back(value); }
    void lockFocus(CameraFocusMode mode) override { focus.push_back(mode); }
    void draw(RenderCanvas) override { calls.push_back("draw"); }
    std::optional<KeptMoment> lastKeptMoment() const override { return kept; }
    // What lastKeptMoment() returns. Tests change it between ticks to play a segment being
    // finished or an incident being deleted, and the presenter sees the change when it next asks.
    std::optional<KeptMoment> kept;
    std::vector<std::string> calls;
    std::vector<CameraOrientation> orientations;
    std::vector<CameraFocusMode> focus;
};

// Some members keep a history (statuses, lastingProblems, fades, alerts) and others just the
// latest value (keptMark, incidentCard, recording). The histories let a test prove that nothing
// was shown again, by their size.
class FakeView final : public RecorderPresenterOutput {
public:
    void showStatus(const std::string& text, double hideAfter,
                    std::function<void()> completion) override {
        statuses.push_back(text);
        // Checked on each status, so any test that shows one also holds the presenter to 3 s.
        EXPECT_EQ(hideAfter, 3.0);
        // Kept, not run: a test calls it to play the moment the status disappears. A later status
        // replaces it, so it belongs to the newest text.
        statusCompletion = std::move(completion);
    }
    void setRecording(bool value) override { recording = value; }
    void setParkingMode(bool value) override { parked = value; }
    bool parked = false;
    void showLastingProblem(const std::string& text, bool holds) override {
        lastingProblems.push_back(text);
        holdsRecording = holds;
    }
    void setControlsHidden(bool value) override { controlsHidden = value; }
    void setExpanded(bool value) override { expanded = value; }
    // Lets the presenter ask the view whether the panel is open. A test can therefore set expanded
    // directly and have the presenter act on it.
    bool isExpanded() const override { return expanded; }
    void setRenderViewVisible(bool visible, double duration) override {
        fades.emplace_back(visible, duration);
    }
    void applyRenderViewSettings(const RenderViewSettings&) override { ++settingsApplied; }
    void setFocusLocked(bool value) override { focusLocked = value; }
    void animateFocus(Point point) override { focusAnimations.push_back(point); }
    void removeFocusPoint() override { ++focusPointRemovals; }
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<AlertAction> actions) override {
        alerts.push_back({title, message});
        // Only the newest alert's actions are kept, while alerts keeps the texts of them all.
        lastActions = std::move(actions);
    }
    void showKeptMark(const std::optional<KeptMarkModel>& mark) override { keptMark = mark; }
    void showIncidentCard(const std::optional<IncidentCardModel>& card) override {
        incidentCard = card;
    }
    void setLastIncidentOffered(bool offered) override { incidentOffered = offered; }
    void showPhonePairing() override { ++phonePairings; }

    std::optional<KeptMarkModel> keptMark;
    std::optional<IncidentCardModel> incidentCard;
    bool incidentOffered = false;
    int phonePairings = 0;

    std::vector<std::string> statuses;
    std::vector<std::string> lastingProblems;
    bool holdsRecording = false;
    std::function<void()> statusCompletion;
    bool recording = false;
    bool controlsHidden = false;
    bool expanded = false;
    std::vector<std::pair<bool, double>> fades;
    int settingsApplied = 0;
    bool focusLocked = false;
    std::vector<Point> focusAnimations;
    int focusPointRemovals = 0;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<AlertAction> lastActions;
};

class RecorderPresenterTest : public ::testing::Test {
protected:
    // Both ends have to be attached before the first event, as the presenter is built without
    // them.
    void SetUp() override {
        presenter_->setView(view_);
        presenter_->setInteractor(interactor_);
    }
    std::set<Options> options() const { return presenter_->currentOptions().options(); }

    int recorded_ = 0;
    int systemSettingsOpened_ = 0;
    int failures_ = 0;
    std::vector<std::string> played_;
    // The callbacks write to the counters and to played_ through this, which is why those members
    // are declared above: they are constructed before the presenter and destroyed after it. The
    // table has no entry for the text shown on a stop, and the first test relies on that. In the
    // texts, %1 and %2 are filled in by the presenter.
    std::shared_ptr<RecorderPresenter> presenter_ = RecorderPresenter::make(
        {nullptr, nullptr, [this] { ++recorded_; }, [this] { ++systemSettingsOpened_; },
         [this] { ++failures_; }, [this](const std::string& file) { played_.push_back(file); }},
        std::make_shared<const StringTable>(
            StringTable::parse("\"Recorder__Status_Recording\" = \"Recording\";\n"
                               "\"Recorder__Status_Parking\" = \"Parking mode\";\n"
                               "\"Alert__StorageFull_Title\" = \"Storage full\";\n"
                               "\"Alert__StorageFull_Message\" = \"No room\";\n"
                               "\"Alert__NoCameraAccess_Title\" = \"No camera\";\n"
                               "\"Alert__NoCameraAccess_Message\" = \"Cannot open it\";\n"
                               "\"Action__NotNow\" = \"Not now\";\n"
                               "\"Action__Settings\" = \"Settings\";\n"
                               "\"Recorder__Status_CameraLost\" = \"Camera lost\";\n"
                               "\"Recorder__Status_NoCamera\" = \"No picture\";\n"
                               "\"Recorder__Status_StorageMissing\" = \"Gone\";\n"
                               "\"Recorder__Status_MicrophoneSilent\" = \"No sound\";\n"
                               "\"Recorder__Status_ScreenMayBlank\" = \"May blank\";\n"
                               "\"Recorder__Kept\" = \"Kept · %1\";\n"
                               "\"Recorder__KeptSaved\" = \"Saved · %1\";\n"
                               "\"Recorder__SavedWhenSegmentEnds\" = \"saved in %1\";\n"
                               "\"Recorder__SavedWhenNextSegmentEnds\" = \"next in %1\";\n"
                               "\"Recorder__SavedWhenLaterSegmentEnds\" = \"last of %2 in %1\";\n"
                               "\"Recorder__SavedWhenSegmentFinished\" = \"finishing\";\n"
                               "\"Incident__Protected\" = \"Protected\";\n"
                               "\"Incident__BeingKept\" = \"being kept\";\n"
                               "\"Incident__SegmentsKept\" = \"%1 kept\";")));
    std::shared_ptr<FakeInteractor> interactor_ = std::make_shared<FakeInteractor>();
    std::shared_ptr<FakeView> view_ = std::make_shared<FakeView>();
};

TEST_F(RecorderPresenterTest, RecordTapsStartAndAUserStopEndsWithOnRecordedOnce) {
    EXPECT_EQ(options(), (std::set<Options>{Options::viewRendering}));
    presenter_->recordTapped();
    EXPECT_EQ(interactor_->calls, (std::vector<std::string>{"start"}));
    presenter_->didStartRecording(true);
    EXPECT_TRUE(view_->recording);
    EXPECT_EQ(view_->statuses.back(), "Recording");

    // A tap while recording asks for the stop and at once swaps the recording option for
    // manualAction, before the interactor has confirmed anything. That mark is what tells a stop
    // the user wanted from one that just happened.
    presenter_->recordTapped();
    EXPECT_EQ(interactor_->calls.back(), "stop");
    EXPECT_EQ(options(), (std::set<Options>{Options::viewRendering, Options::manualAction}));
    presenter_->didStopRecording();
    EXPECT_FALSE(view_->recording);
    EXPECT_EQ(view_->statuses.back(), "Not__found") << "a key missing from the table";
    EXPECT_EQ(options(), (std::set<Options>{Options::viewRendering}));
    EXPECT_EQ(recorded_, 1);
    // The first report used up manualAction, so a repeated one finds no stop by the user and must
    // not call the owner again.
    presenter_->didStopRecording();
    EXPECT_EQ(recorded_, 1);
}

TEST_F(RecorderPresenterTest, InactivityPausesARecordingAndResumesWithANewSegment) {
    presenter_->appMovedToBackground();
    presenter_->appMovingToForeground();
    EXPECT_EQ(interactor_->calls, (std::vector<std::string>{"checkAccess"})) << "idle: nothing";

    // The recording option is set by the tap alone; no start has been reported here, and going to
    // the background already sends a stop.
    presenter_->recordTapped();
    presenter_->appMovedToBackground();
    EXPECT_EQ(interactor_->calls.back(), "stop");
    // The option survives the stop, unlike after a tap. It is what makes the return to the
    // foreground send "start" again, after the camera access check.
    EXPECT_TRUE(presenter_->currentOptions().contains(Options::recording));
    presenter_->appMovingToForeground();
    EXPECT_EQ(interactor_->calls,
              (std::vector<std::string>{"checkAccess", "start", "stop", "checkAccess", "start"}));
}

TEST_F(RecorderPresenterTest, PreviewGoesDarkWhileRecordingWhenAskedAndComesBack) {
    presenter_->recordTapped();
    // False means that the preview is not to be shown while recording. Nothing is hidden yet at
    // this point; that waits for the start status to run out.
    presenter_->didStartRecording(false);
    ASSERT_TRUE(view_->statusCompletion);
    view_->statusCompletion();  // the start status has been shown for 3 s
    EXPECT_TRUE(view_->controlsHidden);
    EXPECT_EQ(view_->fades.back(), std::make_pair(false, 0.25));
    presenter_->draw({});
    // Frames are dropped while the preview is dark. Counting over the whole history also proves
    // that no earlier frame got through.
    EXPECT_EQ(std::count(interactor_->calls.begin(), interactor_->calls.end(), "draw"), 0);

    presenter_->didStopRecording();
    EXPECT_FALSE(view_->controlsHidden);
    EXPECT_EQ(view_->fades.back(), std::make_pair(true, 0.25));
    // The same call as before the stop, now passed on: the end of the recording brings back both
    // the preview and the drawing.
    presenter_->draw({});
    EXPECT_EQ(interactor_->calls.back(), "draw");
}

TEST_F(RecorderPresenterTest, AStopNotAskedForKeepsRecordingUntilTheNextTwoTaps) {
    presenter_->recordTapped();
    presenter_->didStopRecording();  // storage full between segments
    // Without a tap there is no manualAction, so the presenter still counts itself as recording
    // and the owner hears nothing.
    EXPECT_TRUE(presenter_->currentOptions().contains(Options::recording));
    EXPECT_EQ(recorded_, 0);
    // The first tap ends that state, the second starts again. The stop reported after them is
    // counted as recorded.
    presenter_->recordTapped();
    EXPECT_EQ(options(), (std::set<Options>{Options::viewRendering, Options::manualAction}));
    presenter_->recordTapped();
    EXPECT_EQ(interactor_->calls.back(), "start");
    presenter_->didStopRecording();
    EXPECT_EQ(recorded_, 1);
}

TEST_F(RecorderPresenterTest, FocusFollowsTapsUnlessLocked) {
    presenter_->focusTapped({0.2, 0.7});
    EXPECT_EQ(interactor_->focus.back(), CameraFocusMode::manual({0.2, 0.7}));
    EXPECT_EQ(view_->focusAnimations.size(), 1u);
    // Locking sends the locked mode to the camera and takes the focus mark off the view; this is
    // the second entry in focus, and the size check below depends on it.
    presenter_->focusLockChanged(true);
    EXPECT_EQ(interactor_->focus.back(), CameraFocusMode::locked());
    EXPECT_EQ(view_->focusPointRemovals, 1);
    presenter_->focusTapped({0.9, 0.9});
    EXPECT_EQ(interactor_->focus.size(), 2u) << "a tap while locked does nothing";
    // Unlocking goes back to the middle of the picture, not to the point tapped before the lock:
    // {0.5, 0.5}, although the last accepted tap was {0.2, 0.7}.
    presenter_->focusLockChanged(false);
    EXPECT_EQ(interactor_->focus.back(), CameraFocusMode::manual({0.5, 0.5}));

    // The path by which a lock stored earlier arrives: no tap or switch is involved, yet both the
    // presenter's own focus mode and the view's switch have to follow.
    presenter_->configureRenderView({}, true);
    EXPECT_EQ(presenter_->cameraFocus(), CameraFocusMode::locked());
    EXPECT_TRUE(view_->focusLocked);
    EXPECT_EQ(view_->settingsApplied, 1);
}

TEST_F(RecorderPresenterTest, OnlyLandscapeOrientationsReachTheCamera) {
    // Six values go in and two orientations come out, in the order of the input; the other four,
    // among them 99, have to be dropped without a call.
    for (int orientation : {0, 1, 2, 3, 4, 99}) {
        presenter_->orientationChanged(orientation);
    }
    EXPECT_EQ(interactor_->orientations,
              (std::vector<CameraOrientation>{CameraOrientation::landscapeRight,
                                              CameraOrientation::landscapeLeft}));
}

TEST_F(RecorderPresenterTest, MoreDoesNotExpandThePanelWhileRecording) {
    presenter_->recordTapped();
    presenter_->moreTapped();
    EXPECT_FALSE(view_->expanded);
    // This tap only asks for the stop, and none is reported, but the panel can open already: what
    // counts is the recording option, which the tap has cleared.
    presenter_->recordTapped();
    presenter_->moreTapped();
    EXPECT_TRUE(view_->expanded);
    presenter_->moreTapped();
    EXPECT_FALSE(view_->expanded);
}

TEST_F(RecorderPresenterTest, LifeCycleCallsTheInteractorInOrder) {
    presenter_->viewDidLoad();
    presenter_->viewWillAppear();
    // Opened behind the presenter's back to show that leaving the screen closes the panel.
    view_->expanded = true;
    presenter_->viewDidDisappear();
    EXPECT_EQ(interactor_->calls, (std::vector<std::string>{"prepare", "checkAccess", "startCamera",
                                                            "configureView", "stopCamera"}));
    EXPECT_FALSE(view_->expanded);

    // Covered while it records (the onboarding over a recording started at launch): the
    // camera, and so the recording, go on.
    presenter_->viewWillAppear();
    presenter_->recordTapped();
    // Drops the calls made by appearing and by the tap, so that the comparison below is about
    // leaving alone.
    interactor_->calls.clear();
    presenter_->viewDidDisappear();
    EXPECT_EQ(interactor_->calls, std::vector<std::string>{});
}

// While the fleet upload sends, the status line says now and then what still waits; nothing
// while it does not send.
TEST_F(RecorderPresenterTest, TheStatusLineSaysWhatTheFleetUploadStillHasToSend) {
    // Captured by reference, so the test can change the text between ticks; the presenter asks for
    // it anew when the line is due.
    std::string waiting = "2 incidents waiting \u00b7 140 MB";
    presenter_->setFleetWaiting([&waiting] { return waiting; });
    // Starts at 1 and so ticks one time fewer than the period: the line must not come early. The
    // single tick after the loop completes the period and brings it.
    for (int second = 1; second < RecorderPresenter::kFleetStatusSeconds; ++second) {
        presenter_->secondElapsed();
    }
    EXPECT_TRUE(view_->statuses.empty());
    presenter_->secondElapsed();
    ASSERT_EQ(view_->statuses.size(), 1u);
    EXPECT_EQ(view_->statuses.back(), waiting);
    waiting.clear();  // everything in, or not sending
    // Three whole periods without a text add nothing, so the one status from before is still the
    // only one.
    for (int second = 0; second < 3 * RecorderPresenter::kFleetStatusSeconds; ++second) {
        presenter_->secondElapsed();
    }
    EXPECT_EQ(view_->statuses.size(), 1u);
}

// A card that returned other data than it was given is said now and then, half a period
// after the fleet's line, so that neither hides the other; nothing while the card reads true.
TEST_F(RecorderPresenterTest, TheStatusLineSaysACardThatReturnedOtherData) {
    std::string warning;
    presenter_->setCardWarning([&warning] { return warning; });
    presenter_->setFleetWaiting([] { return std::string("1 incident waiting"); });
    // With no warning to give, two periods bring the fleet's line twice. The count also ends on a
    // whole period, so the second loop starts in step with it.
    for (int second = 0; second < 2 * RecorderPresenter::kCardStatusSeconds; ++second) {
        presenter_->secondElapsed();
    }
    EXPECT_EQ(view_->statuses, std::vector<std::string>(2, "1 incident waiting"));
    warning = "Card returned other data than written: replace it";
    view_->statuses.clear();
    for (int second = 0; second < 2 * RecorderPresenter::kCardStatusSeconds; ++second) {
        presenter_->secondElapsed();
    }
    // In each period the warning comes at the half and the fleet's line at the end, so the order
    // is warning, fleet, warning, fleet.
    EXPECT_EQ(view_->statuses, (std::vector<std::string>{warning, "1 incident waiting", warning,
                                                         "1 incident waiting"}));
}

// A problem shows as a status; one that ended the recording is also reported to the owner
// (trovix-record then exits with a failure).
// Its end says "Recording" only when the recorder records.
TEST_F(RecorderPresenterTest, ParkingModeIsSaidAndMarkedUntilItEnds) {
    presenter_->didChangeParkingMode(true);
    EXPECT_TRUE(view_->parked);
    EXPECT_EQ(view_->statuses.back(), "Parking mode");
    presenter_->didChangeParkingMode(false);
    EXPECT_FALSE(view_->parked);
    // The size is compared and not the last text, since a status said again would look the same
    // from the back.
    EXPECT_EQ(view_->statuses.size(), 1u) << "not recording: nothing more to say";

    presenter_->recordTapped();
    presenter_->didStartRecording(true);
    presenter_->didChangeParkingMode(true);
    EXPECT_EQ(view_->statuses.back(), "Parking mode");
    // The last status was "Parking mode", so finding "Recording" here proves that it was said anew
    // and is not left over from the start.
    presenter_->didChangeParkingMode(false);
    EXPECT_EQ(view_->statuses.back(), "Recording");
}

TEST_F(RecorderPresenterTest, RecordingProblemsShowAsStatusAndFailuresAreReported) {
    // The flag says whether the recording ended. With false the problem is just shown; with true,
    // as for noCamera below, the owner's failure callback runs as well.
    presenter_->showRecordingProblem(RecordingProblem::cameraLost, false);
    EXPECT_EQ(view_->statuses.back(), "Camera lost");
    EXPECT_EQ(failures_, 0);
    presenter_->showRecordingProblem(RecordingProblem::noCamera, true);
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(view_->statuses.back(), "No picture");
}

// A lasting problem stays on screen until it is over, however many 3-s statuses come and go;
// a writer replaced at once is no lasting problem.
TEST_F(RecorderPresenterTest, LastingProblemsStayUntilTheyAreOver) {
    presenter_->showRecordingProblem(RecordingProblem::cameraLost, false);
    // A repeated report must not reach the banner again: the list still has one entry after it,
    // and the protect's own status does not touch it either.
    presenter_->showRecordingProblem(RecordingProblem::cameraLost, false);  // a retry says it again
    presenter_->didProtectMoment();
    EXPECT_EQ(view_->lastingProblems, (std::vector<std::string>{"Camera lost"}));
    presenter_->didStartRecording(true);
    EXPECT_EQ(view_->lastingProblems.size(), 1u) << "not over until the camera delivers";
    // An end is matched against the problem on show. The end of storageFull leaves cameraLost
    // standing, but further down it does end storageMissing, as both are about having somewhere to
    // write.
    presenter_->recordingProblemOver(RecordingProblem::storageFull);
    EXPECT_EQ(view_->lastingProblems.size(), 1u) << "another problem's end";
    presenter_->recordingProblemOver(RecordingProblem::cameraLost);
    EXPECT_EQ(view_->lastingProblems.back(), "");

    presenter_->showRecordingProblem(RecordingProblem::storageMissing, false);
    EXPECT_EQ(view_->lastingProblems.back(), "Gone");
    presenter_->recordingProblemOver(RecordingProblem::storageFull);  // room, a folder, again
    EXPECT_EQ(view_->lastingProblems.back(), "");
    // Leaves no trace in the list checked below: the entry after the second end is already that of
    // noCamera.
    presenter_->showRecordingProblem(RecordingProblem::writerFailed, false);
    presenter_->showRecordingProblem(RecordingProblem::noCamera, true);
    EXPECT_EQ(view_->lastingProblems,
              (std::vector<std::string>{"Camera lost", "", "Gone", "", "No picture"}));
    // Unlike cameraLost above, which outlasts a start, noCamera is taken down by one.
    presenter_->didStartRecording(true);
    EXPECT_EQ(view_->lastingProblems.back(), "") << "a new start tries the camera again";
}

// A silent microphone stays on the banner without holding the recording; a problem that holds
// the recording takes the banner while it lasts, then the microphone's shows again. A screen
// that may blank comes last of all. A problem holds a recording only once one was asked for.
TEST_F(RecorderPresenterTest, ASilentMicrophoneStaysBehindProblemsThatHoldTheRecording) {
    presenter_->showRecordingProblem(RecordingProblem::cameraLost, false);
    EXPECT_EQ(view_->lastingProblems.back(), "Camera lost");
    EXPECT_FALSE(view_->holdsRecording) << "at rest: not recording, plainly";
    // The problem is not reported a second time. The tap alone has to make the presenter tell the
    // view again, now with the holding flag set.
    presenter_->recordTapped();
    EXPECT_TRUE(view_->holdsRecording) << "asked for, and held";
    presenter_->recordingProblemOver(RecordingProblem::cameraLost);
    // False means that the screen could not be kept on. Its text shows here because no problem is
    // left to come before it.
    presenter_->screenKeptOn(false);
    EXPECT_EQ(view_->lastingProblems.back(), "May blank");
    EXPECT_FALSE(view_->holdsRecording);
    presenter_->showRecordingProblem(RecordingProblem::microphoneSilent, false);
    EXPECT_EQ(view_->lastingProblems.back(), "No sound");
    EXPECT_FALSE(view_->holdsRecording);
    EXPECT_EQ(failures_, 0);
    // Goes ahead of two texts that are still valid. They are remembered, not replaced: the
    // microphone's returns when the camera is back, and the screen's when the microphone is.
    presenter_->showRecordingProblem(RecordingProblem::cameraLost, false);
    EXPECT_EQ(view_->lastingProblems.back(), "Camera lost");
    EXPECT_TRUE(view_->holdsRecording);
    presenter_->recordingProblemOver(RecordingProblem::cameraLost);
    EXPECT_EQ(view_->lastingProblems.back(), "No sound");
    EXPECT_FALSE(view_->holdsRecording);
    presenter_->recordingProblemOver(RecordingProblem::microphoneSilent);
    EXPECT_EQ(view_->lastingProblems.back(), "May blank");
    presenter_->screenKeptOn(true);
    EXPECT_EQ(view_->lastingProblems.back(), "");
}

TEST_F(RecorderPresenterTest, AlertsShowTheirTextsAndOfferNotNowThenSettings) {
    struct Case {
        std::function<void()> show;
        const char* title;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[this] { presenter_->showStorageFullAlert(); }, "Storage full", "No room"},
        {[this] { presenter_->showNoCameraAccessAlert(); }, "No camera", "Cannot open it"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].show();
        // Stops the test before the indexing below, which would read past the end if no alert had
        // come.
        ASSERT_EQ(view_->alerts.size(), i + 1);
        EXPECT_EQ(view_->alerts[i].first, cases[i].title);
        EXPECT_EQ(view_->alerts[i].second, cases[i].message);
        ASSERT_EQ(view_->lastActions.size(), 2u);
        EXPECT_EQ(view_->lastActions[0].title, "Not now");
        EXPECT_EQ(view_->lastActions[1].title, "Settings");
        ASSERT_TRUE(view_->lastActions[1].handler);
        // Run as if the user had pressed Settings. The count grows with each alert, 1 and then 2,
        // so both alerts are shown to lead there.
        view_->lastActions[1].handler();
        EXPECT_EQ(systemSettingsOpened_, static_cast<int>(i + 1));
    }
}

// A protect's incident as the store has it: the segment before (kept at once) and the open one.
KeptMoment protectedMoment(const std::string& id, bool openKept,
                           std::optional<double> secondsLeft) {
    // The two segments have the same names for every id; openKept decides whether the second is
    // saved or still awaited.
    Incident incident;
    incident.id = id;
    // Incident "b" happened 100 s after any other, which is more than a minute, so its time reads
    // differently even when shown without seconds.
    incident.moment = Date{820605000.0 + (id == "b" ? 100 : 0)};
    incident.segments = {
        {"820604990.000000-=-10.000000.mov", IncidentSegment::State::kept},
        {"820605005.000000-=-0.000000.mov",
         openKept ? IncidentSegment::State::kept : IncidentSegment::State::awaited}};
    return {incident, secondsLeft};
}

// "saved when this segment ends in …": whole seconds rounded up (0:00 only at the end), hours
// for a time-lapse's long segment, and no figure while the segment is being finished; a span
// that reaches past the open segment speaks of the last segment it needs.
TEST_F(RecorderPresenterTest, TheKeptMarkCountsDownToTheSegmentsEnd) {
    struct Case {
        std::optional<double> secondsLeft;
        const char* detail;
        std::size_t laterSegments = 0;  // the span reaches into segments after the open one
    };
    // 220.2 s rounds up to 221, which is 3 * 60 + 41 and reads 3:41; 59.5 becomes 60 and carries
    // over to 1:00. Below zero the figure stays at 0:00. 3723 s is 3600 + 2 * 60 + 3, so the hour
    // appears. With one later segment the text speaks of the next one, and with two it names their
    // number.
    const Case cases[] = {{221.0, "saved in 3:41"},     {220.2, "saved in 3:41"},
                          {59.5, "saved in 1:00"},      {0.3, "saved in 0:01"},
                          {0.0, "saved in 0:00"},       {-2.0, "saved in 0:00"},
                          {3723.0, "saved in 1:02:03"}, {std::nullopt, "finishing"},
                          {30.0, "next in 0:30", 1},    {45.0, "last of 2 in 0:45", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        interactor_->kept = protectedMoment("a", false, c.secondsLeft);
        interactor_->kept->laterSegments = c.laterSegments;
        // The press itself draws the mark, without waiting for a tick. Each case uses the same
        // incident "a", so the mark also has to take up new figures for an incident it already
        // shows.
        presenter_->didProtectMoment();
        ASSERT_TRUE(view_->keptMark);
        EXPECT_EQ(view_->keptMark->detail, c.detail);
        // The expected time comes from the same Timeline function, so the test does not depend on
        // the time zone of the machine.
        EXPECT_EQ(view_->keptMark->title,
                  "Kept · " + Timeline::localTimeText(interactor_->kept->incident.moment));
        EXPECT_FALSE(view_->keptMark->saved);
    }
}

// The mark holds from the press until both segments are saved, a second press in between
// extends it (one mark, the first press's time), it then says Saved for a while and goes.
TEST_F(RecorderPresenterTest, TheKeptMarkLastsUntilItsSegmentsAreSavedThenGoes) {
    presenter_->didProtectMoment();
    EXPECT_FALSE(view_->keptMark) << "nothing kept: no mark";

    interactor_->kept = protectedMoment("a", false, 30.0);
    presenter_->didProtectMoment();
    ASSERT_TRUE(view_->keptMark);
    const std::string title = view_->keptMark->title;
    EXPECT_TRUE(view_->incidentOffered);
    // Runs for three times as long as the saved mark lasts, to show that this limit does not start
    // while a segment is still awaited.
    for (int second = 0; second < 3 * RecorderPresenter::kSavedMarkSeconds; ++second) {
        interactor_->kept->secondsToSegmentEnd = 29.0 - second;
        presenter_->secondElapsed();
        ASSERT_TRUE(view_->keptMark) << "still awaited after " << second << " s";
        EXPECT_FALSE(view_->keptMark->saved);
    }
    interactor_->kept->secondsToSegmentEnd = 5.0;
    presenter_->didProtectMoment();  // the same incident, extended by the engine
    ASSERT_TRUE(view_->keptMark);
    EXPECT_EQ(view_->keptMark->title, title);
    EXPECT_EQ(view_->keptMark->detail, "saved in 0:05");

    // Both segments are kept and there is no countdown: the next tick, not a new press, has to
    // notice and turn the mark to saved.
    interactor_->kept = protectedMoment("a", true, std::nullopt);
    presenter_->secondElapsed();
    ASSERT_TRUE(view_->keptMark);
    EXPECT_TRUE(view_->keptMark->saved);
    // Takes the old title from its first space on, so the separator and the time of the first
    // press must be unchanged and only the leading word differs.
    EXPECT_EQ(view_->keptMark->title, "Saved" + title.substr(title.find(' ')));
    EXPECT_EQ(view_->keptMark->detail, "2 kept");
    // The tick that turned the mark to saved is the start. After kSavedMarkSeconds - 1 more ticks
    // it still shows, and the next one takes it away.
    for (int second = 1; second < RecorderPresenter::kSavedMarkSeconds; ++second) {
        presenter_->secondElapsed();
        ASSERT_TRUE(view_->keptMark) << "said saved for " << second << " s only";
    }
    presenter_->secondElapsed();
    EXPECT_FALSE(view_->keptMark) << "gone once said";
    // The interactor still returns the same saved incident, so the presenter has to remember that
    // it has finished with it, or the mark would come back on each tick.
    presenter_->secondElapsed();
    EXPECT_FALSE(view_->keptMark) << "and stays gone";

    // A later moment brings it back; one deleted meanwhile takes it away.
    interactor_->kept = protectedMoment("b", false, 10.0);
    // An impact raises the mark the same way as a press, and the new incident brings its own time
    // in the title.
    presenter_->didKeepImpact();
    ASSERT_TRUE(view_->keptMark);
    EXPECT_NE(view_->keptMark->title, title);
    // Plays a deletion while the mark is up. The next tick has to withdraw both the mark and the
    // offer to open the last incident.
    interactor_->kept.reset();
    presenter_->secondElapsed();
    EXPECT_FALSE(view_->keptMark);
    EXPECT_FALSE(view_->incidentOffered);
}

// The card says when, why, what is kept and when the rest is; Play plays the incident (once
// something of it is kept) and closes it.
TEST_F(RecorderPresenterTest, TheLastIncidentsCardPlaysItsKeptSegments) {
    presenter_->lastIncidentTapped();
    EXPECT_FALSE(view_->incidentCard) << "no incident: no card";
    // 75 s gives 1:15. One segment is kept and one awaited, so the card says "being kept" and can
    // already be played.
    interactor_->kept = protectedMoment("a", false, 75.0);
    presenter_->lastIncidentTapped();
    ASSERT_TRUE(view_->incidentCard);
    EXPECT_EQ(view_->incidentCard->reason, "Protected");
    EXPECT_EQ(view_->incidentCard->kept, "being kept");
    EXPECT_EQ(view_->incidentCard->when, "saved in 1:15");
    EXPECT_TRUE(view_->incidentCard->playable);
    // The same incident with everything saved. One tick has to refresh the open card, with no
    // second tap by the user.
    interactor_->kept = protectedMoment("a", true, std::nullopt);
    presenter_->secondElapsed();
    ASSERT_TRUE(view_->incidentCard) << "it follows what is kept while it shows";
    EXPECT_EQ(view_->incidentCard->when, "");
    EXPECT_EQ(view_->incidentCard->kept, "2 kept");
    presenter_->playIncidentTapped();
    // The owner is given the incident's id, not the names of its segment files.
    EXPECT_EQ(played_, std::vector<std::string>{"a"});
    EXPECT_FALSE(view_->incidentCard);
    // The incident is still there and ticks refresh an open card, so this makes sure that they do
    // not open a closed one.
    presenter_->secondElapsed();
    EXPECT_FALSE(view_->incidentCard) << "closed stays closed";
}

}  // namespace
}  // namespace trovix
