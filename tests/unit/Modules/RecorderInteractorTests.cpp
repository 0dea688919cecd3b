/*
 * Puts a real RecorderInteractor between two fakes that write down what they are told: an engine
 * on one side and a screen output on the other. A test either calls the interactor or plays the
 * engine by reporting through the observer it registered, then compares the notes of both fakes.
 * The settings are real objects shared with the interactor, so a test can change one between two
 * reports and see the next report follow it. Engine reports need prepareRecording first, because
 * the tests reach the interactor through the observer the engine was given.
 */
#include <gtest/gtest.h>

#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"
#include "RecorderFakes.h"
#include "SettingsFixture.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/UserSettings/UserSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;

// Most commands append a word to calls, so one vector comparison checks both which commands came
// and in which order. Focus, drawable size and the parking values go to fields of their own and
// leave nothing in calls.
class FakeEngine final : public IRecordingEngine {
public:
    // There is one slot, so a later registration replaces the earlier one. The pointer is weak:
    // the fake does not keep its observer alive, and a test has to lock it before reporting.
    void addObserver(std::weak_ptr<IRecordingEngineObserver> value) override { observer = value; }
    void prepare() override { calls.push_back("prepare"); }
    void startCamera() override { calls.push_back("startCamera"); }
    void stopCamera() override { calls.push_back("stopCamera"); }
    void applySettings() override { calls.push_back("applySettings"); }
    void checkCameraAccess() override { calls.push_back("checkCameraAccess"); }
    void startRecording() override { calls.push_back("startRecording"); }
    void stopRecording() override { calls.push_back("stopRecording"); }
    void protectMoment() override { calls.push_back("protect"); }
    // Both arguments are dropped; a test can see that an impact was passed on, but not its
    // strength or time.
    void protectAfterImpact(double, Date) override { calls.push_back("impact"); }
    void setParkingModeAllowed(bool allowed) override { parkingAllowed = allowed; }
    void parkedSignal(bool) override {}
    void toggleParkingMode() override { parked = !parked; }
    void ignitionChanged(bool) override {}
    void motionFelt() override {}
    bool isInParkingMode() const override { return parked; }
    bool parked = false;
    // Empty until the interactor says something, so "never told" can be told apart from "told
    // false".
    std::optional<bool> parkingAllowed;
    bool isRecording() const override { return false; }
    void setFocus(CameraFocusMode mode) override { focus = mode; }
    void setCameraOrientation(CameraOrientation) override { calls.push_back("orientation"); }
    void setDrawableSize(Size size) override { drawableSize = size; }
    void draw(RenderCanvas) override { calls.push_back("draw"); }
    std::optional<OpenSegment> openSegment() const override { return open; }

    // Set by the test and handed out as it is by openSegment(); empty means that no segment is
    // open.
    std::optional<OpenSegment> open;
    std::weak_ptr<IRecordingEngineObserver> observer;
    std::vector<std::string> calls;
    std::optional<CameraFocusMode> focus;
    Size drawableSize;
};

// Flags are folded into the recorded words, as in "didStart(hide)", so that comparing calls checks
// the arguments along with the order.
class FakeOutput final : public RecorderInteractorOutput {
public:
    void configureRenderView(const RenderViewSettings& settings, bool locked) override {
        renderViewSettings = settings;
        calls.push_back(locked ? "configure(locked)" : "configure(unlocked)");
    }
    void didStartRecording(bool show) override {
        calls.push_back(show ? "didStart(show)" : "didStart(hide)");
    }
    void didStopRecording() override { calls.push_back("didStop"); }
    void didProtectMoment() override { calls.push_back("protected"); }
    void didKeepImpact() override { calls.push_back("impact kept"); }
    void didChangeParkingMode(bool parked) override {
        calls.push_back(parked ? "parked" : "driving");
    }
    void showStorageFullAlert() override { calls.push_back("storageFull"); }
    void showNoCameraAccessAlert() override { calls.push_back("noCameraAccess"); }
    void showRecordingProblem(RecordingProblem problem, bool ended) override {
        // Only noCamera has a word of its own; any other problem reads "other", so a test that
        // must tell two of those apart needs a new word here.
        calls.push_back(std::string(problem == RecordingProblem::noCamera ? "noCamera" : "other") +
                        (ended ? "(ended)" : ""));
    }
    void recordingProblemOver(RecordingProblem) override { calls.push_back("problemOver"); }
    std::vector<std::string> calls;
    RenderViewSettings renderViewSettings;
};

class RecorderInteractorTest : public SettingsFixture {
protected:
    // The output is attached after construction, so this has to run before anything that reports
    // to the screen.
    void SetUp() override { interactor_->setOutput(output_); }

    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<UserSettings> userSettings_ = std::make_shared<UserSettings>(storage_, logger_);
    std::shared_ptr<FakeOutput> output_ = std::make_shared<FakeOutput>();
    std::shared_ptr<FakeRecordsManager> records_ = std::make_shared<FakeRecordsManager>();
    // Members are initialised in the order they are declared, so this one has to stay below the
    // engine, settings and records it is built from; moved above them, it would copy pointers not
    // yet constructed.
    std::shared_ptr<RecorderInteractor> interactor_ =
        std::make_shared<RecorderInteractor>(engine_, settings_, userSettings_, records_);
};

// The newest incident, with the time to the end of the last segment it awaits only while it
// awaits the open segment (found by its start, whatever its name ends with); a segment already
// finished and being saved has no countdown, nor one that is kept.
TEST_F(RecorderInteractorTest, TheLastKeptMomentCountsDownOnlyToASegmentItAwaits) {
    EXPECT_FALSE(interactor_->lastKeptMoment()) << "nothing kept";
    Incident older;
    older.id = "1";
    Incident newest;
    newest.id = "2";
    newest.segments = {{"820604990.000000-=-10.000000.mov", IncidentSegment::State::kept},
                       {"820605000.000000-=-0.000000.mov", IncidentSegment::State::awaited}};
    // The newest comes first in the list, and the loop below expects the incident with id "2", so
    // swapping the two would make the test fail.
    records_->kept = {newest, older};
    struct Case {
        std::optional<std::string> open;
        IncidentSegment::State state;
        std::optional<double> countdown;
        std::size_t later = 0;  // segments after the open one the span needs
        std::size_t laterSegments = 0;
    };
    // With 42 s left in the open segment and two later segments of 60 s each, the countdown is 42
    // + 2 * 60 = 162. The fourth case has another ending in the name but the same start and still
    // counts; the fifth starts 12 s later and does not. A kept segment gives neither a countdown
    // nor later segments, even when the engine reports two.
    const Case cases[] = {
        {"820605000.000000-=-0.000000.mov", IncidentSegment::State::awaited, 42.0},
        {"820605000.000000-=-0.000000.mov", IncidentSegment::State::awaited, 162.0, 2, 2},
        {"820605000.000000-=-0.000000.mov", IncidentSegment::State::kept, std::nullopt, 2, 0},
        {"820605000.000000-=-12.000000.mov", IncidentSegment::State::awaited, 42.0},
        {"820605012.000000-=-0.000000.mov", IncidentSegment::State::awaited, std::nullopt},
        {std::nullopt, IncidentSegment::State::awaited, std::nullopt},
        {"820605000.000000-=-0.000000.mov", IncidentSegment::State::kept, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open.value_or("none open"));
        // Only the second segment changes from case to case; the first stays kept throughout.
        records_->kept[0].segments[1].state = c.state;
        engine_->open = c.open ? std::optional(IRecordingEngine::OpenSegment{
                                     "/loop/" + *c.open, 42.0, c.later, 60.0 * c.later})
                               : std::nullopt;
        const auto moment = interactor_->lastKeptMoment();
        ASSERT_TRUE(moment);
        EXPECT_EQ(moment->incident.id, "2");
        EXPECT_EQ(moment->secondsToSegmentEnd, c.countdown);
        EXPECT_EQ(moment->laterSegments, c.laterSegments);
    }
}

// The screen hears what the engine reports, in the screen's terms.
TEST_F(RecorderInteractorTest, EngineReportsBecomeScreenUpdates) {
    interactor_->prepareRecording();
    // Preparing has to register the interactor itself as the observer, as every report below goes
    // through this pointer.
    EXPECT_EQ(engine_->observer.lock(), interactor_);
    EXPECT_EQ(engine_->calls, (std::vector<std::string>{"prepare"}));
    auto observer = engine_->observer.lock();
    observer->recordingStarted();
    // Changed between two identical reports: the setting is read when a start is reported, not
    // remembered from construction, so the second start says "hide".
    settings_->setShowRecording(false);
    observer->recordingStarted();
    observer->momentProtected();
    observer->storageFull();
    observer->noCameraAccess();
    observer->recordingProblem(RecordingProblem::noCamera, true);
    observer->recordingStopped();
    EXPECT_EQ(output_->calls, (std::vector<std::string>{
                                  "didStart(show)", "didStart(hide)", "protected", "storageFull",
                                  "noCameraAccess", "noCamera(ended)", "didStop"}));
}

TEST_F(RecorderInteractorTest, ConfiguringTheViewAndTheFocusLock) {
    // Saved before the view is configured, since configureView passes the stored lock on to the
    // output as its flag.
    userSettings_->setIsCameraFocusLocked(true);
    interactor_->configureView();
    EXPECT_EQ(engine_->calls, (std::vector<std::string>{"applySettings"}));
    EXPECT_EQ(output_->calls, (std::vector<std::string>{"configure(locked)"}));
    EXPECT_EQ(output_->renderViewSettings.preferredFramesPerSecond, 7);
    EXPECT_EQ(output_->renderViewSettings.colorPixelFormat, 80);

    // A manual focus does two things: it clears the stored lock and hands the point to the engine.
    // Locking stores the lock again, so the next configureView would start out locked.
    interactor_->lockFocus(CameraFocusMode::manual({0.5, 0.25}));
    EXPECT_FALSE(userSettings_->isCameraFocusLocked());
    EXPECT_EQ(engine_->focus, CameraFocusMode::manual({0.5, 0.25}));
    interactor_->lockFocus(CameraFocusMode::locked());
    EXPECT_TRUE(userSettings_->isCameraFocusLocked());
}

}  // namespace
}  // namespace trovix
