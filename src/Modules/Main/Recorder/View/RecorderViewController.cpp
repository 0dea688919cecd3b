#include "Modules/Main/Recorder/View/RecorderViewController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cstdio>

#include "Modules/Main/Recorder/View/KeptMomentMark.h"
#include "Modules/Main/Recorder/View/RecorderBottomBar.h"
#include "Modules/Main/Recorder/View/RecordingStateMark.h"
#include "Modules/Main/Recorder/View/RenderView.h"
#include "UI/XibView.h"
#include "ui_Recorder.h"

namespace trovix {
namespace {

// The longest a quit waits for the open segment; past it the program ends with the recording still
// marked as running.
constexpr int kQuitWaitMilliseconds = 15000;

}  // namespace

// What the presenter asks of the screen.
class RecorderViewController::Output final : public RecorderPresenterOutput {
public:
    // The screen is held by a QPointer, which turns null when the screen is destroyed; the calls
    // below test it because the presenter's side may still hold this object then.
    explicit Output(RecorderViewController* screen) : screen_(screen) {}

    void showStatus(const std::string& text, double hideAfter,
                    std::function<void()> completion) override {
        if (screen_) {
            screen_->bottomBar_->showStatus(QString::fromStdString(text), hideAfter,
                                            std::move(completion));
        }
    }
    void setRecording(bool recording) override {
        recording_ = recording;
        if (screen_) {
            screen_->bottomBar_->setRecording(recording);
            screen_->stateMark_->setRecording(recording);
            screen_->layoutMarks();
            screen_->followCover();
        }
    }
    void setParkingMode(bool parked) override {
        if (screen_) {
            screen_->stateMark_->setParkingMode(parked);
            screen_->layoutMarks();
        }
    }
    void showLastingProblem(const std::string& text, bool holdsRecording) override {
        if (screen_) {
            screen_->problemBanner_->setText(QString::fromStdString(text));
            screen_->stateMark_->setPaused(holdsRecording);
            screen_->layoutMarks();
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
        if (!screen_) {
            return;
        }
        std::vector<AlertActionModel> models;
        for (auto& action : actions) {
            models.push_back({QString::fromStdString(action.title), AlertActionStyle::defaultStyle,
                              std::move(action.handler)});
        }
        screen_->showAlert(QString::fromStdString(title), QString::fromStdString(message),
                           AlertStyle::alert, std::move(models));
    }

    void showKeptMark(const std::optional<KeptMarkModel>& mark) override {
        if (!screen_) {
            return;
        }
        if (mark) {
            screen_->keptMark_->setLines(QString::fromStdString(mark->title),
                                         QString::fromStdString(mark->detail), mark->saved);
        }
        screen_->keptWanted_ = mark.has_value();
        screen_->showKeptMarkWhereClear();
    }
    void showIncidentCard(const std::optional<IncidentCardModel>& card) override {
        if (!screen_) {
            return;
        }
        IncidentCardView* view = screen_->incidentCard_;
        if (card) {
            // One window at a time: the pairing window goes as its Close takes it.
            if (screen_->phonePairing_ && screen_->phonePairing_->isVisible()) {
                screen_->phonePairing_->closeButton()->click();
            }
            view->configure(*card);
            if (view->isHidden()) {
                view->show();
            }
            screen_->layoutOverlay(view);
        } else {
            view->hide();
        }
        screen_->showKeptMarkWhereClear();
    }
    void setLastIncidentOffered(bool offered) override {
        if (screen_) {
            screen_->bottomBar_->setLastIncidentOffered(offered);
        }
    }
    void showPhonePairing() override {
        if (screen_ && screen_->phonePairing_) {
            if (screen_->incidentCard_->isVisible() && screen_->presenter_) {
                screen_->presenter_->incidentCardClosed();  // one window at a time
            }
            screen_->phonePairing_->open();
            screen_->layoutOverlay(screen_->phonePairing_);
            screen_->showKeptMarkWhereClear();
        }
    }

    bool recording_ = false;

private:
    QPointer<RecorderViewController> screen_;
};

RecorderViewController::RecorderViewController(QWidget* parent)
    : BackgroundController(parent), output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("RecorderViewController"));
    auto* xib = loadXibView<Ui::Recorder>(this);
    renderView_ = xib->form.renderView;
    bottomBar_ = xib->form.bottomBar;
    renderView_->installEventFilter(this);
    renderView_->focusLockView()->installEventFilter(this);
    // Over the preview and over its dark backdrop when the preview is hidden.
    stateMark_ = new RecordingStateMark(this);
    problemBanner_ = new LastingProblemBanner(this);
    keptMark_ = new KeptMomentMark(this);
    connect(keptMark_, &QAbstractButton::clicked, this, [this] {
        if (presenter_) {
            presenter_->lastIncidentTapped();
        }
    });
    incidentCard_ = new IncidentCardView(this);
    incidentCard_->onClose = [this] {
        if (presenter_) {
            presenter_->incidentCardClosed();
        }
        showKeptMarkWhereClear();
    };
    incidentCard_->onPlay = [this] {
        if (presenter_) {
            presenter_->playIncidentTapped();
        }
    };
    incidentCard_->onIncidents = [this] {
        if (presenter_) {
            presenter_->incidentsTapped();
        }
    };
    seconds_.setInterval(1000);
    connect(&seconds_, &QTimer::timeout, this, [this] {
        if (presenter_) {
            presenter_->secondElapsed();
        }
    });
    bottomBar_->phoneButton()->hide();  // until there is a window to open
    layoutMarks();
}

void RecorderViewController::setPhonePairing(PhonePairingSource source) {
    delete phonePairing_;
    phonePairing_ = new PhonePairingOverlay(std::move(source), this);
    phonePairing_->onClose = [this, close = phonePairing_->onClose] {
        close();
        showKeptMarkWhereClear();
    };
    bottomBar_->phoneButton()->show();
}

// Under a window the mark would peek out from behind it: the card says the same, and the mark
// comes back with the recorder.
void RecorderViewController::showKeptMarkWhereClear() {
    const bool covered =
        incidentCard_->isVisibleTo(this) || (phonePairing_ && phonePairing_->isVisibleTo(this));
    keptMark_->setVisible(keptWanted_ && !covered);
    layoutMarks();
    followSeconds();
}

// A screen laid over a recording (Videos and the player opened from an incident's card, the
// introduction over a recorder that records from the first launch) shows that it records:
// "REC" at the window's top left, beside a navigation bar's back button, above every screen.
void RecorderViewController::followCover() {
    QWidget* host = window();
    const bool wanted =
        covered_ && output_->recording_ && host && host != this && host->isVisible();
    if (wanted && !coverMark_) {
        constexpr int kBesideBackButton = 64;
        constexpr int kTop = 10;
        coverMark_ = new RecordingStateMark(host);
        coverMark_->setObjectName(QStringLiteral("CoverRecordingMark"));
        coverMark_->setCompact(true);
        coverMark_->setRecording(true);
        coverMark_->move(kBesideBackButton, kTop);
        coverMark_->show();
        coverMark_->raise();
    } else if (!wanted && coverMark_) {
        delete coverMark_.data();
    }
}

// The mark counts down and the card follows what is kept, a second at a time, only while
// either shows.
void RecorderViewController::followSeconds() {
    const bool needed = keptWanted_ || incidentCard_->isVisibleTo(this);
    if (needed && !seconds_.isActive()) {
        seconds_.start();
    } else if (!needed) {
        seconds_.stop();
    }
}

// A window over the recorder keeps the recording mark and the record button in sight: centred
// between the marks' row and the bar where it fits, else at the top left beside the marks.
void RecorderViewController::layoutOverlay(QWidget* card) {
    if (!card || card->isHidden()) {
        return;
    }
    constexpr int kMargin = 12;
    const QRect record(bottomBar_->recordButton()->mapTo(this, QPoint(0, 0)),
                       bottomBar_->recordButton()->size());
    const int bottom = std::min(height(), record.top()) - kMargin;
    const int marksBottom = stateMark_->geometry().bottom() + 1 + 8;
    constexpr int kWidest = 680;  // a card, not a screen: the preview shows around it
    if (auto* overlay = dynamic_cast<RecorderOverlayCard*>(card)) {
        overlay->arrangeFor(std::min(width() - 2 * kMargin, kWidest));
    }
    QSize size = card->sizeHint().expandedTo(card->minimumSizeHint());
    size.setWidth(std::min({size.width(), width() - 2 * kMargin, kWidest}));
    if (card->hasHeightForWidth()) {
        size.setHeight(card->heightForWidth(size.width()));
    }
    int x = (width() - size.width()) / 2;
    int y = marksBottom + std::max(0, (bottom - marksBottom - size.height()) / 2);
    if (y + size.height() > bottom) {
        // Beside the recording mark, at the top, where the room under it is too short.
        x = kMargin;
        y = kMargin;
        if (x + size.width() > stateMark_->geometry().left() - kMargin) {
            y = marksBottom;  // no room beside it either: as high as the mark leaves
        }
    }
    card->setGeometry(x, y, size.width(), size.height());
    card->raise();
    stateMark_->raise();
}

// The state mark at the top, beside the focus lock at the right: clear of the overlay's lines,
// which start at the picture's top left. The lasting problem's banner centred under it.
void RecorderViewController::layoutMarks() {
    constexpr int kMargin = 12;
    const QSize mark = stateMark_->sizeHint();
    int right = width() - kMargin;
    if (const QWidget* lock = renderView_->focusLockView(); lock && !lock->isHidden()) {
        right = lock->mapTo(this, QPoint(0, 0)).x() - kMargin;
    }
    const int left = std::max(kMargin, right - mark.width());
    stateMark_->setGeometry(left, kMargin, mark.width(), mark.height());
    stateMark_->raise();
    // The kept moment under it, at the same right edge: clear of the overlay's lines too.
    int below = kMargin + mark.height() + 8;
    if (keptMark_ && !keptMark_->isHidden()) {
        const QSize kept = keptMark_->sizeHint();
        const int keptWidth = std::min(kept.width(), width() - 2 * kMargin);
        keptMark_->setGeometry(std::max(kMargin, right - keptWidth), below, keptWidth,
                               kept.height());
        keptMark_->raise();
        below += kept.height() + 8;
    }
    const int bannerWidth = std::min(width() - 2 * kMargin, 560);
    problemBanner_->setGeometry((width() - bannerWidth) / 2, below, bannerWidth,
                                problemBanner_->heightForWidth(bannerWidth));
    problemBanner_->raise();
    for (QWidget* card :
         {static_cast<QWidget*>(phonePairing_), static_cast<QWidget*>(incidentCard_)}) {
        layoutOverlay(card);
    }
}

void RecorderViewController::resizeEvent(QResizeEvent* event) {
    BackgroundController::resizeEvent(event);
    layoutMarks();
}

RecorderViewController::~RecorderViewController() {
    delete coverMark_.data();  // it lives on the window, which may outlast this screen
}

std::shared_ptr<RecorderPresenterOutput> RecorderViewController::output() const {
    return output_;
}

void RecorderViewController::setModule(RecorderModule module) {
    module_ = std::move(module);
    setPresenter(module_.presenter);
}

void RecorderViewController::setPresenter(std::shared_ptr<RecorderPresenterInput> presenter) {
    presenter_ = std::move(presenter);
}

bool RecorderViewController::isRecording() const {
    // The last state the presenter reported, not a question to the engine: after a stop is asked
    // for, this stays true until the presenter says otherwise.
    return output_->recording_;
}

void RecorderViewController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    if (presenter_) {
        // The widgets receive a plain pointer, so presenter_ has to stay the same object while
        // they use it. They get it before the presenter's own viewDidLoad(), which may already act
        // on the screen.
        renderView_->setDelegate(presenter_.get());
        bottomBar_->setDelegate(presenter_.get());  // and its buttons panel's
        presenter_->viewDidLoad();
    }
}

void RecorderViewController::setScreenSaverInhibitor(
    std::unique_ptr<ScreenSaverInhibitor> inhibitor) {
    inhibitor_ = std::move(inhibitor);
}

int RecorderViewController::interfaceOrientation(Qt::ScreenOrientation orientation) {
    switch (orientation) {
        case Qt::PortraitOrientation:
            return 1;
        case Qt::InvertedPortraitOrientation:
            return 2;
        case Qt::InvertedLandscapeOrientation:
            return 4;
        case Qt::LandscapeOrientation:
        // A primary orientation names no direction of its own, so it is treated as landscape and
        // gives 3.
        case Qt::PrimaryOrientation:
            break;
    }
    return 3;
}

void RecorderViewController::viewDidAppear() {
    covered_ = false;
    followCover();
    if (!presenter_ || appeared_) {
        return;
    }
    appeared_ = true;
    if (impactWatch_ && impactSensitivity_) {
        impactWatch_->setSensitivity(impactSensitivity_());
    }
    if (parking_.applySetting) {
        parking_.applySetting();
    }
    if (inhibitor_) {
        presenter_->screenKeptOn(inhibitor_->inhibit(QStringLiteral("Recording video")));
    }
    followApplication();
    if (const QScreen* shown = screen()) {
        presenter_->orientationChanged(interfaceOrientation(shown->orientation()));
    }
    presenter_->viewWillAppear();
    if (std::exchange(recordWhenShown_, false)) {
        presenter_->recordTapped();
    }
}

void RecorderViewController::hideEvent(QHideEvent* event) {
    BackgroundController::hideEvent(event);
    // Hidden itself (a screen covers it), not with its window (closed, or going away).
    if (!event->spontaneous() && isHidden()) {
        covered_ = true;
        followCover();
    }
    if (presenter_ && appeared_ && !event->spontaneous()) {
        appeared_ = false;
        if (inhibitor_) {
            inhibitor_->release();
        }
        stopFollowingApplication();
        presenter_->viewDidDisappear();
    }
}

// While the screen is shown: the application hidden or suspended (minimised, the session
// locked) pauses recording as a phone's background does, and its return resumes it. Losing the
// keyboard focus to another window does not: on a car computer that would cost footage.
void RecorderViewController::followApplication() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    // Shared because the lambda has to update it between signals. Comparing with the previous
    // state keeps a step from hidden to suspended from being reported as a second departure.
    auto previous = std::make_shared<Qt::ApplicationState>(application->applicationState());
    followed_.push_back(connect(
        application, &QGuiApplication::applicationStateChanged, this,
        [this, previous](Qt::ApplicationState state) {
            const Qt::ApplicationState before = std::exchange(*previous, state);
            const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
            const bool wasAway =
                before == Qt::ApplicationHidden || before == Qt::ApplicationSuspended;
            if (away && !wasAway) {
                presenter_->appMovedToBackground();
            } else if (state == Qt::ApplicationActive && wasAway) {
                presenter_->appMovingToForeground();
            }
        }));
    if (QScreen* shown = screen()) {
        followed_.push_back(connect(
            shown, &QScreen::orientationChanged, this, [this](Qt::ScreenOrientation orientation) {
                presenter_->orientationChanged(interfaceOrientation(orientation));
            }));
    }
}

// Each appearance connects anew, so without this a second one would make the presenter hear each
// change twice.
void RecorderViewController::stopFollowingApplication() {
    for (const auto& connection : followed_) {
        disconnect(connection);
    }
    followed_.clear();
}

bool RecorderViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renderView_->focusLockView() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // The mark's place depends on the lock's position and visibility. Placing the marks does
        // not move the lock, so this does not set itself off again.
        layoutMarks();
    }
    if (watched == renderView_ && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The moment the driver first sees the main screen (the preview covers all of it);
        // bench/app-startup measures up to here.
        std::printf("main screen painted\n");
        // Output to a pipe is normally buffered in blocks; without the flush a waiting reader
        // would get the line much later.
        std::fflush(stdout);
    }
    return BackgroundController::eventFilter(watched, event);
}

void RecorderViewController::finishBeforeQuit() {
    if (!presenter_ || !isRecording()) {
        printSummary();
        return;
    }
    // Only asks for the stop. The end is seen when the presenter calls
    // Output::setRecording(false), which clears the flag tested below.
    presenter_->appWillTerminate();
    // The stop completes on the main queue: keep serving it until the segment is finished.
    QElapsedTimer waited;
    waited.start();
    // Each pass handles events for at most about 50 ms before both conditions are tested again. If
    // the flag clears after 300 ms the loop ends soon after; if it never does, the loop gives up
    // at 15000 ms and the summary says the segment was left open.
    while (isRecording() && waited.elapsed() < kQuitWaitMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    printSummary();
}

// The recording's figures as trovix-record prints them, and the preview's.
void RecorderViewController::printSummary() const {
    // Before a module is set there are no figures, and nothing is printed.
    if (!module_.engine.counters || !module_.engine.compositor) {
        return;
    }
    // The casts match %llu whatever integer width the counters use. Dropped frames come from the
    // compositor and shown frames from the preview; the other three are the engine's counters.
    std::printf(
        "%s: %llu segments written, %llu frames captured, %llu written, %llu dropped; "
        "preview showed %llu frames\n",
        isRecording() ? "ended without finishing the open segment" : "stopped",
        static_cast<unsigned long long>(module_.engine.counters->segments.load()),
        static_cast<unsigned long long>(module_.engine.counters->captured.load()),
        static_cast<unsigned long long>(module_.engine.counters->written.load()),
        static_cast<unsigned long long>(module_.engine.compositor->framesDropped()),
        static_cast<unsigned long long>(renderView_->framesShown()));
    std::fflush(stdout);
}

}  // namespace trovix
