#pragma once

#include <memory>
#include <optional>

#include "Core/Localization/StringTable.h"
#include "Core/SetActor/SetActor.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"

namespace trovix {

// Drives the recorder screen: view events change a small set of options, and reactions on
// that set start and stop recording and switch the live preview on and off.
class RecorderPresenter final : public RecorderPresenterInput,
                                public RecorderInteractorOutput,
                                public std::enable_shared_from_this<RecorderPresenter> {
public:
    enum class Options { viewRendering, recording, paused, manualAction };

    struct Callbacks {
        std::function<void()> onVideos;
        std::function<void()> onSettings;
        std::function<void()> onRecorded;
        // Opens the system's settings page for the application; nothing on a machine without.
        std::function<void()> onOpenSystemSettings;
        // Recording ended by itself and cannot go on (no picture, nothing can be written).
        std::function<void()> onRecordingFailed;
        // Videos, playing the incident of this id (its kept segments as one).
        std::function<void(const std::string&)> onPlayIncident;
    };

    static constexpr double kStatusDuration = 3.0;
    static constexpr double kFadeDuration = 0.25;
    // How long the mark says "Saved" once everything it kept is, before it goes.
    static constexpr int kSavedMarkSeconds = 10;

    // Built through `make`: the reactions hold the presenter weakly.
    static std::shared_ptr<RecorderPresenter> make(Callbacks callbacks,
                                                   std::shared_ptr<const StringTable> strings);

    void setView(std::weak_ptr<RecorderPresenterOutput> view) { view_ = std::move(view); }
    void setInteractor(std::shared_ptr<RecorderInteractorInput> interactor) {
        interactor_ = std::move(interactor);
    }
    const std::shared_ptr<RecorderInteractorInput>& interactor() const { return interactor_; }
    const SetActor<Options>& currentOptions() const { return currentOptions_; }
    const CameraFocusMode& cameraFocus() const { return cameraFocus_; }

    // RecorderPresenterInput
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    void orientationChanged(int interfaceOrientation) override;
    void appMovedToBackground() override;
    void appMovingToForeground() override;
    void appWillTerminate() override;
    void recordTapped() override;
    void protectTapped() override;
    void settingsTapped() override;
    void videosTapped() override;
    void moreTapped() override;
    void draw(RenderCanvas canvas) override;
    void drawableSizeChanged(Size size) override;
    void focusTapped(Point unitPoint) override;
    void focusLockChanged(bool locked) override;
    void screenKeptOn(bool kept) override;
    void phoneTapped() override;
    void lastIncidentTapped() override;
    void playIncidentTapped() override;
    void incidentsTapped() override;
    void incidentCardClosed() override;
    void secondElapsed() override;

    // What the fleet upload still has to send while it sends ("2 incidents waiting · 140 MB"),
    // empty when it is not sending: said in the status line every kFleetStatusSeconds.
    void setFleetWaiting(std::function<std::string()> waiting) {
        fleetWaiting_ = std::move(waiting);
    }
    static constexpr int kFleetStatusSeconds = 15;
    // That the card returned other data than it was given (the last read-back), empty while it
    // did not: said every kCardStatusSeconds, half a period after the fleet's.
    void setCardWarning(std::function<std::string()> warning) { cardWarning_ = std::move(warning); }
    static constexpr int kCardStatusSeconds = 15;

    // RecorderInteractorOutput
    void configureRenderView(const RenderViewSettings& settings, bool isFocusLocked) override;
    void didStartRecording(bool showRecording) override;
    void didStopRecording() override;
    void didProtectMoment() override;
    void didKeepImpact() override;
    void didChangeParkingMode(bool parked) override;
    void showStorageFullAlert() override;
    void showStorageFailedAlert() override;
    void showRecordingProblem(RecordingProblem problem, bool recordingEnded) override;
    void recordingProblemOver(RecordingProblem problem) override;
    void showNoCameraAccessAlert() override;

private:
    RecorderPresenter(Callbacks callbacks, std::shared_ptr<const StringTable> strings);
    void addReactions();
    void showAlert(const char* titleKey, const char* messageKey);
    void setLastingProblem(std::optional<RecordingProblem> problem);
    void showLastingProblem();
    std::shared_ptr<RecorderPresenterOutput> view() const { return view_.lock(); }
    void markKeptMoment();
    void refreshKeptMoment();
    std::string keptTitle(const Incident& incident, bool saved) const;
    std::string whenSavedText(const KeptMoment& moment) const;

    std::weak_ptr<RecorderPresenterOutput> view_;
    std::shared_ptr<RecorderInteractorInput> interactor_;
    Callbacks callbacks_;
    std::shared_ptr<const StringTable> strings_;
    std::function<std::string()> fleetWaiting_;
    int fleetSeconds_ = 0;
    std::function<std::string()> cardWarning_;
    int cardSeconds_ = kCardStatusSeconds / 2;
    SetActor<Options> currentOptions_{{Options::viewRendering}};
    CameraFocusMode cameraFocus_ = CameraFocusMode::manual({0.5, 0.5});
    std::optional<RecordingProblem> lastingProblem_;  // one that holds the recording
    bool microphoneSilent_ = false;
    bool screenMayBlank_ = false;
    std::optional<std::string> markedIncident_;  // the id of the kept moment the mark follows
    int savedMarkSeconds_ = 0;                   // since everything it kept was saved
    bool markSaysSaved_ = false;
    bool cardShown_ = false;
};

}  // namespace trovix
