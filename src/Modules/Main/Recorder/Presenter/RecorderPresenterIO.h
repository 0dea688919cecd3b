#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Modules/Main/Recorder/Interactor/RecorderInteractorIO.h"

namespace trovix {

struct AlertAction {
    std::string title;
    std::function<void()> handler;
};

// A kept moment under the recording mark, from the press until what it keeps is saved:
// "Kept · 18:00:12" over "saved when this segment ends in 3:41", then "Saved · 18:00:12".
struct KeptMarkModel {
    std::string title;
    std::string detail;
    bool saved = false;
    bool operator==(const KeptMarkModel&) const = default;
};

// The last incident's card, laid over the recorder.
struct IncidentCardModel {
    std::string title;   // "Kept · 18:00:12", or "Saved · 18:00:12" once all of it is
    std::string reason;  // "Protected", "Impact 4.1 g"
    std::string kept;    // "2 segments kept", "being kept"
    std::string when;    // "saved when this segment ends in 3:41"; empty once saved
    std::string place;   // empty without a fix
    bool playable = false;
    bool operator==(const IncidentCardModel&) const = default;
};

// What the presenter asks of the recorder's views. Main thread.
class RecorderPresenterOutput {
public:
    virtual ~RecorderPresenterOutput() = default;

    // Bottom bar.
    // Shows a status text and hides it after `hideAfter` seconds, then runs `completion`;
    // a newer status cancels the older one's hiding and completion.
    virtual void showStatus(const std::string& text, double hideAfter,
                            std::function<void()> completion) = 0;
    virtual void setRecording(bool recording) = 0;
    // Parking mode: what is recorded is a time-lapse, and the recording mark says so.
    virtual void setParkingMode(bool parked) = 0;
    // A fault that lasts, shown until it is over; an empty text: none now. `holdsRecording`:
    // nothing is being written while it lasts (a silent microphone does not hold it).
    virtual void showLastingProblem(const std::string& text, bool holdsRecording) = 0;
    virtual void setControlsHidden(bool hidden) = 0;
    virtual void setExpanded(bool expanded) = 0;
    virtual bool isExpanded() const = 0;

    // Render view.
    // Fades the preview in or out over `duration` seconds (hidden at the end of a fade-out).
    virtual void setRenderViewVisible(bool visible, double duration) = 0;
    virtual void applyRenderViewSettings(const RenderViewSettings& settings) = 0;
    virtual void setFocusLocked(bool locked) = 0;
    virtual void animateFocus(Point unitPoint) = 0;
    virtual void removeFocusPoint() = 0;

    virtual void presentAlert(const std::string& title, const std::string& message,
                              std::vector<AlertAction> actions) = 0;

    // Kept moments and the phone, while recording. None: the mark goes. The view calls
    // `secondElapsed` every second while a mark or a card shows.
    virtual void showKeptMark(const std::optional<KeptMarkModel>& mark) = 0;
    // None: the card closes.
    virtual void showIncidentCard(const std::optional<IncidentCardModel>& card) = 0;
    // Whether the bar offers the last incident (there is one).
    virtual void setLastIncidentOffered(bool offered) = 0;
    // The pairing window with its QR code, laid over the recorder.
    virtual void showPhonePairing() = 0;
};

// The recorder view's events. Main thread.
class RecorderPresenterInput {
public:
    virtual ~RecorderPresenterInput() = default;
    virtual void viewDidLoad() = 0;
    virtual void viewWillAppear() = 0;
    virtual void viewDidDisappear() = 0;
    // The platform's interface orientation: 3 landscape right, 4 landscape left.
    virtual void orientationChanged(int interfaceOrientation) = 0;
    virtual void appMovedToBackground() = 0;
    virtual void appMovingToForeground() = 0;
    virtual void appWillTerminate() = 0;
    virtual void recordTapped() = 0;
    // The driver keeps the moment: a tap on Protect, SIGUSR1, a hardware button.
    virtual void protectTapped() = 0;
    virtual void settingsTapped() = 0;
    virtual void videosTapped() = 0;
    virtual void moreTapped() = 0;
    virtual void draw(RenderCanvas canvas) = 0;
    virtual void drawableSizeChanged(Size size) = 0;
    virtual void focusTapped(Point unitPoint) = 0;
    virtual void focusLockChanged(bool locked) = 0;
    // Whether the screen is kept from blanking while it is shown.
    virtual void screenKeptOn(bool kept) = 0;
    virtual void phoneTapped() = 0;
    // The bar's last incident, or the kept mark.
    virtual void lastIncidentTapped() = 0;
    // The card's Play (its kept segments as one) and Incidents (the list in Videos).
    virtual void playIncidentTapped() = 0;
    virtual void incidentsTapped() = 0;
    virtual void incidentCardClosed() = 0;
    virtual void secondElapsed() = 0;
};

}  // namespace trovix
