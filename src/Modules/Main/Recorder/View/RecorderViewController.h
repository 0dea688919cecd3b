#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "Engine/IgnitionWatch.h"
#include "Engine/ImpactWatch.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "Modules/Main/Recorder/RecorderAssembler.h"
#include "Modules/Main/Recorder/View/RecorderOverlays.h"
#include "Platform/Display/ScreenSaverInhibitor.h"
#include "Platform/Input/KeyWatcher.h"
#include "UI/BackgroundController.h"

namespace trovix {

class RenderView;
class RecorderBottomBar;
class RecordingStateMark;
class LastingProblemBanner;
class KeptMomentMark;

// The recorder screen (Recorder.ui): the live preview under the bottom bar (record button,
// status line, buttons panel), and the recorder module behind them, which it owns.
class RecorderViewController final : public BackgroundController {
public:
    explicit RecorderViewController(QWidget* parent = nullptr);
    ~RecorderViewController() override;

    // The module's presenter reaches the screen through this (held weakly by the presenter).
    std::shared_ptr<RecorderPresenterOutput> output() const;
    // Keeps the module and makes its presenter this screen's.
    void setModule(RecorderModule module);
    // Every event of the screen goes to the presenter, which the screen owns.
    void setPresenter(std::shared_ptr<RecorderPresenterInput> presenter);
    // Keeps the screen lit while this screen is visible.
    void setScreenSaverInhibitor(std::unique_ptr<ScreenSaverInhibitor> inhibitor);
    // Kept while the screen lives: the accelerometer's impacts keep moments of its recording.
    // `sensitivity` is asked again each time the screen shows (the settings may have changed it).
    void setImpactWatch(std::unique_ptr<ImpactWatch> watch,
                        std::function<ImpactSensitivity()> sensitivity) {
        impactWatch_ = std::move(watch);
        impactSensitivity_ = std::move(sensitivity);
    }

    // Parking mode's controls, kept while the screen lives: `applySetting` runs each time the
    // screen shows (the settings may have changed it), `toggle` on the driver's signal; the key
    // is the parked switch, when there is one.
    struct ParkingControls {
        std::function<void()> applySetting;
        std::function<void()> toggle;
        std::unique_ptr<KeyWatcher> key;
        std::unique_ptr<IgnitionWatch> ignition;
    };
    void setParkingControls(ParkingControls controls) { parking_ = std::move(controls); }
    // Into parking mode or out of it (SIGUSR2).
    void toggleParkingMode() {
        if (parking_.toggle) {
            parking_.toggle();
        }
    }

    // The platform's interface orientation for a screen orientation (1 portrait, 2 portrait
    // upside down, 3 landscape right, 4 landscape left).
    static int interfaceOrientation(Qt::ScreenOrientation orientation);

    // Starts recording the first time the screen shows, as a tap on the record button would.
    void setRecordsWhenShown(bool records) { recordWhenShown_ = records; }

    // The program is ending: a recording is stopped and its segment finished (bounded wait).
    void finishBeforeQuit();
    // Keeps the moment, as the Protect button does (a hardware button's signal).
    void protectMoment() {
        if (presenter_) {
            presenter_->protectTapped();
        }
    }

    // The Phone button's window; without one (no phone page in this program) there is no
    // Phone button.
    void setPhonePairing(PhonePairingSource source);

    bool isRecording() const;
    RecorderBottomBar* bottomBar() const { return bottomBar_; }
    RenderView* renderView() const { return renderView_; }
    RecordingStateMark* stateMark() const { return stateMark_; }
    LastingProblemBanner* problemBanner() const { return problemBanner_; }
    KeptMomentMark* keptMark() const { return keptMark_; }
    PhonePairingOverlay* phonePairing() const { return phonePairing_; }
    IncidentCardView* incidentCard() const { return incidentCard_; }

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Output;

    void followApplication();
    void stopFollowingApplication();
    void printSummary() const;
    void layoutMarks();
    void layoutOverlay(QWidget* card);
    void followSeconds();
    void followCover();
    void showKeptMarkWhereClear();

    // Outlets filled from the form.
    RenderView* renderView_;
    RecorderBottomBar* bottomBar_;
    RecordingStateMark* stateMark_;
    LastingProblemBanner* problemBanner_;
    KeptMomentMark* keptMark_ = nullptr;
    PhonePairingOverlay* phonePairing_ = nullptr;
    IncidentCardView* incidentCard_ = nullptr;
    QTimer seconds_;
    bool keptWanted_ = false;  // the presenter shows a kept moment
    // Over the screen laid over this one while it records (Videos, the player, onboarding).
    QPointer<RecordingStateMark> coverMark_;
    bool covered_ = false;
    std::shared_ptr<Output> output_;
    std::shared_ptr<RecorderPresenterInput> presenter_;
    RecorderModule module_;
    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
    std::unique_ptr<ImpactWatch> impactWatch_;
    std::function<ImpactSensitivity()> impactSensitivity_;
    ParkingControls parking_;
    std::vector<QMetaObject::Connection> followed_;

    bool recordWhenShown_ = false;
    bool appeared_ = false;
    bool painted_ = false;
};

}  // namespace trovix
