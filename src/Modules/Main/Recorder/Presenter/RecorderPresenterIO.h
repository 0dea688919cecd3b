#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Modules/Main/Recorder/Interactor/RecorderInteractorIO.h"

namespace trovix {

struct AlertAction {
    std::string title;
    std::function<void()> handler;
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
};

}  // namespace trovix
