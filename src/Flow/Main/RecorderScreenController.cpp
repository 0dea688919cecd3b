/*
 * Shows the live preview with the controls over it and ties both to the recorder's presenter. The
 * presenter's requests arrive through Output, which passes them to the widgets while the screen
 * exists; the widgets call the presenter directly as their delegate. setModule has to run before
 * viewDidLoad, which connects the bottom bar and starts the presenter only if there is one.
 * Appearing and hiding are paired through appeared_, so the screen saver hold, the application
 * subscriptions and the presenter's notices start and stop together.
 */
#include "Flow/Main/RecorderScreenController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "Modules/Main/Recorder/View/RecorderBottomBar.h"
#include "Modules/Main/Recorder/View/RenderView.h"
#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"

namespace trovix {
namespace {

// The longest finishBeforeQuit may hold up the exit, 15 seconds.
constexpr int kQuitWaitMilliseconds = 15000;

}  // namespace

// What the presenter asks of the screen.
class RecorderScreenController::Output final : public RecorderPresenterOutput {
public:
    explicit Output(RecorderScreenController* screen) : screen_(screen) {}

    void showStatus(const std::string& text, double hideAfter,
                    std::function<void()> completion) override {
        // With the screen gone the completion is dropped without being called.
        if (screen_) {
            screen_->bottomBar_->showStatus(QString::fromStdString(text), hideAfter,
                                            std::move(completion));
        }
    }
    void setRecording(bool recording) override {
        // Stored outside the screen check because isRecording() reads this flag, not the bottom
        // bar; a call with false is also what ends the wait in finishBeforeQuit.
        recording_ = recording;
        if (screen_) {
            screen_->bottomBar_->setRecording(recording);
        }
    }
    void setControlsHidden(bool hidden) override {
        if (screen_) {
            screen_->bottomBar_->setControlsHidden(hidden);
        }
    }
    void setExpanded(bool expanded) override {
        if (screen_) {
            screen_->bottomBar_->setExpanded(expanded);
        }
    }
    bool isExpanded() const override { return screen_ && screen_->bottomBar_->isExpanded(); }
    void setRenderViewVisible(bool visible, double duration) override {
        if (screen_) {
            // The view takes the opposite sense, hidden rather than visible.
            screen_->renderView_->setHidden(!visible, duration);
        }
    }
    void applyRenderViewSettings(const RenderViewSettings&) override {}
    void setFocusLocked(bool locked) override {
        if (screen_) {
            screen_->renderView_->focusLockView()->setActive(locked);
        }
    }
    void animateFocus(Point unitPoint) override {
        if (screen_) {
            screen_->renderView_->showFocusAnimation(unitPoint);
        }
    }
    void removeFocusPoint() override {
        if (screen_) {
            screen_->renderView_->removeFocusPoint();
        }
    }
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<AlertAction> actions) override {
        // Without a screen the alert is dropped together with its handlers, so none of its actions
        // runs.
        if (!screen_) {
            return;
        }
        // The actions came by value, so their handlers can be moved out; every button gets the
        // default style.
        std::vector<AlertActionModel> models;
        for (auto& action : actions) {
            models.push_back({QString::fromStdString(action.title), AlertActionStyle::defaultStyle,
                              std::move(action.handler)});
        }
        screen_->showAlert(QString::fromStdString(title), QString::fromStdString(message),
                           AlertStyle::alert, std::move(models));
    }

    bool recording_ = false;

private:
    // Output is shared and can outlive the screen; QPointer turns null when the widget is
    // destroyed, which is what the checks above rely on.
    QPointer<RecorderScreenController> screen_;
};

// Both views get this screen as their Qt parent, which deletes them, so the raw pointers need no
// cleanup here.
RecorderScreenController::RecorderScreenController(QWidget* parent)
    : BackgroundController(parent),
      renderView_(new RenderView(this)),
      bottomBar_(new RecorderBottomBar(this)),
      output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("RecorderScreenController"));
}

RecorderScreenController::~RecorderScreenController() = default;

std::shared_ptr<RecorderPresenterOutput> RecorderScreenController::output() const {
    return output_;
}

// The view keeps a plain pointer to the presenter, so module_ has to hold it for as long as the
// view can call it. The event filter is what lets eventFilter see the preview's first paint.
void RecorderScreenController::setModule(RecorderModule module) {
    module_ = std::move(module);
    renderView_->setDelegate(module_.presenter.get());
    renderView_->installEventFilter(this);
}

void RecorderScreenController::resizeEvent(QResizeEvent* event) {
    BackgroundController::resizeEvent(event);
    renderView_->setGeometry(rect());  // the preview fills the screen, under the controls
    // Keeps the preview at the bottom of the sibling stack, or it would cover the bar and take its
    // clicks.
    renderView_->lower();
}

bool RecorderScreenController::isRecording() const {
    return output_->recording_;
}

void RecorderScreenController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height and so pushes the bar to the bottom edge. The preview is
    // left out of the layout because resizeEvent sizes it.
    column->addStretch();
    column->addWidget(bottomBar_);
    if (module_.presenter) {
        // The bar gets its delegate first, so it can already reach the presenter when viewDidLoad
        // starts it.
        bottomBar_->setDelegate(module_.presenter.get());
        module_.presenter->viewDidLoad();
    }
}

void RecorderScreenController::setScreenSaverInhibitor(
    std::unique_ptr<ScreenSaverInhibitor> inhibitor) {
    inhibitor_ = std::move(inhibitor);
}

int RecorderScreenController::interfaceOrientation(Qt::ScreenOrientation orientation) {
    switch (orientation) {
        case Qt::PortraitOrientation:
            return 1;
        case Qt::InvertedPortraitOrientation:
            return 2;
        case Qt::InvertedLandscapeOrientation:
            return 4;
        case Qt::LandscapeOrientation:
        // The primary orientation names no direction of its own, so it shares 3 with plain
        // landscape through the return below.
        case Qt::PrimaryOrientation:
            break;
    }
    return 3;
}

void RecorderScreenController::viewDidAppear() {
    // A repeated call without a hide in between does nothing; otherwise the signals would be
    // connected twice and each change handled twice.
    if (!module_.presenter || appeared_) {
        return;
    }
    appeared_ = true;
    if (inhibitor_) {
        inhibitor_->inhibit(QStringLiteral("Recording video"));
    }
    followApplication();
    // The signal connected in followApplication reports only later changes, so the present
    // orientation is passed on once here, before viewWillAppear.
    if (const QScreen* shown = screen()) {
        module_.presenter->orientationChanged(interfaceOrientation(shown->orientation()));
    }
    module_.presenter->viewWillAppear();
}

void RecorderScreenController::hideEvent(QHideEvent* event) {
    BackgroundController::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and does
    // not count as leaving the screen; the application state handler deals with that. Clearing
    // appeared_ lets the next viewDidAppear run in full.
    if (module_.presenter && appeared_ && !event->spontaneous()) {
        appeared_ = false;
        if (inhibitor_) {
            inhibitor_->release();
        }
        stopFollowingApplication();
        module_.presenter->viewDidDisappear();
    }
}

// While the screen is shown: the application hidden or suspended (minimised, the session
// locked) pauses recording as a phone's background does, and its return resumes it. Losing the
// keyboard focus to another window does not: on a car computer that would cost footage.
void RecorderScreenController::followApplication() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    // The signal carries only the new state, so the last one is kept here, shared because the
    // lambda's own captures are const.
    auto previous = std::make_shared<Qt::ApplicationState>(application->applicationState());
    followed_.push_back(connect(
        application, &QGuiApplication::applicationStateChanged, this,
        [this, previous](Qt::ApplicationState state) {
            const Qt::ApplicationState before = std::exchange(*previous, state);
            const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
            const bool wasAway =
                before == Qt::ApplicationHidden || before == Qt::ApplicationSuspended;
            // Only crossing the line between away and active counts: Active to Hidden pauses,
            // Hidden to Suspended is away to away and sends nothing, Suspended to Active resumes.
            if (away && !wasAway) {
                module_.presenter->appMovedToBackground();
            } else if (state == Qt::ApplicationActive && wasAway) {
                module_.presenter->appMovingToForeground();
            }
        }));
    if (QScreen* shown = screen()) {
        followed_.push_back(connect(
            shown, &QScreen::orientationChanged, this, [this](Qt::ScreenOrientation orientation) {
                module_.presenter->orientationChanged(interfaceOrientation(orientation));
            }));
    }
}

// The handlers use the presenter without checking it, which holds because viewDidAppear connects
// them only when one is set. Clearing the list leaves it empty for the next appearance.
void RecorderScreenController::stopFollowingApplication() {
    for (const auto& connection : followed_) {
        disconnect(connection);
    }
    followed_.clear();
}

bool RecorderScreenController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renderView_ && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The moment the driver first sees the main screen (the preview covers all of it);
        // bench/app-startup measures up to here.
        std::printf("main screen painted\n");
        // Output to a pipe is buffered in blocks, so without the flush a reader would get the line
        // late.
        std::fflush(stdout);
    }
    // The paint event is only observed: the base class decides the result, so the preview still
    // draws.
    return BackgroundController::eventFilter(watched, event);
}

void RecorderScreenController::finishBeforeQuit() {
    if (!module_.presenter || !isRecording()) {
        return;
    }
    module_.presenter->appWillTerminate();
    // The stop completes on the main queue: keep serving it until the segment is finished.
    QElapsedTimer waited;
    waited.start();
    // Serving events lets the presenter's setRecording(false) arrive and end the loop. The 50 ms
    // limit per call brings the deadline check round again even while events keep coming.
    while (isRecording() && waited.elapsed() < kQuitWaitMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

}  // namespace trovix
