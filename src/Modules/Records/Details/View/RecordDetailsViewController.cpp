#include "Modules/Records/Details/View/RecordDetailsViewController.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <algorithm>

#include "Modules/Records/Details/View/ClipSpanPanel.h"
#include "Modules/Records/Details/View/PlayerView.h"
#include "Modules/Records/Details/View/RecordPlayerControlsView.h"
#include "UI/AppFonts.h"
#include "UI/BaseNavigationController.h"
#include "UI/Localized.h"

namespace trovix {

class RecordDetailsViewController::Output final : public RecordDetailsPresenterOutput {
public:
    explicit Output(RecordDetailsViewController* screen) : screen_(screen) {}

    void showRecord(const RecordDetailsContent& content) override {
        if (screen_) {
            screen_->showRecord(content);
        }
    }
    void setPlaying(bool playing) override {
        if (screen_) {
            screen_->controlsView_->setPlaying(playing);
            screen_->controlsUnused_->start();
        }
    }
    void setFullScreen(bool fullScreen) override {
        if (screen_) {
            screen_->setFullScreen(fullScreen);
        }
    }
    void setTimeline(double value) override {
        if (screen_) {
            screen_->setTimeline(value);
        }
    }
    void setSaved(bool saved) override {
        if (screen_) {
            screen_->controlsView_->setSaved(saved);
        }
    }
    void setPosition(std::size_t number, std::size_t count) override {
        if (screen_) {
            screen_->controlsView_->setPosition(number, count);
        }
    }
    void setSteps(bool earlier, bool later) override {
        if (screen_) {
            screen_->controlsView_->setSteps(earlier, later);
        }
    }
    void setPlaybackProblem(const std::string& message) override {
        if (screen_) {
            screen_->playerView_->setProblem(QString::fromStdString(message));
        }
    }
    void showHint(const std::string& message, double seconds) override {
        if (screen_) {
            screen_->showHint(QString::fromStdString(message), seconds);
        }
    }
    void confirmDelete(const std::string& title, const std::string& message,
                       std::function<void()> onDelete) override {
        if (screen_) {
            screen_->confirmDeletion(title, message, std::move(onDelete));
        }
    }
    void close() override {
        if (!screen_) {
            return;
        }
        if (auto* navigation = screen_->navigationController()) {
            navigation->pop(true);
        }
    }

private:
    QPointer<RecordDetailsViewController> screen_;
};

RecordDetailsViewController::RecordDetailsViewController(QWidget* parent)
    : BaseController(parent),
      playerView_(new PlayerView(this)),
      controlsView_(new RecordPlayerControlsView(this)),
      controlsOpacity_(new QGraphicsOpacityEffect(controlsView_)),
      controlsUnused_(new QTimer(this)),
      hint_(new QLabel(this)),
      hintShown_(new QTimer(this)),
      output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("RecordDetailsViewController"));
    setFocusPolicy(Qt::StrongFocus);
    controlsOpacity_->setOpacity(1.0);
    controlsView_->setGraphicsEffect(controlsOpacity_);
    controlsUnused_->setSingleShot(true);
    controlsUnused_->setInterval(kControlsUnusedMilliseconds);
    connect(controlsUnused_, &QTimer::timeout, this, [this] {
        if (presenter_ && controlsView_->isVisible()) {
            presenter_->didLeaveControlsUnused();
        }
    });
    watchForUse(controlsView_);
    // A note, not a dialog: the picture stays as bright as it is and a tap goes through the
    // note to what lies below it.
    hint_->setObjectName(QStringLiteral("hintLabel"));
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    hint_->setStyleSheet(
        QStringLiteral("color: #FFFFFF; background: rgba(18, 20, 26, 220); border-radius: 12px;"
                       " padding: 10px 18px;"));
    hint_->hide();
    hintShown_->setSingleShot(true);
    connect(hintShown_, &QTimer::timeout, hint_, &QWidget::hide);
}

// A touch anywhere on the controls, or a key, counts as use and keeps them up a while longer;
// a touch as they fade away brings them back, and the touched control acts.
void RecordDetailsViewController::watchForUse(QWidget* widget) {
    widget->installEventFilter(this);
    for (auto* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool RecordDetailsViewController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            controlsUnused_->start();
            if (presenter_) {
                presenter_->didTouchControls();
            }
            break;
        case QEvent::MouseMove:
        case QEvent::TouchUpdate:
            controlsUnused_->start();
            break;
        default:
            break;
    }
    return BaseController::eventFilter(watched, event);
}

RecordDetailsViewController::~RecordDetailsViewController() = default;

std::shared_ptr<RecordDetailsPresenterOutput> RecordDetailsViewController::output() const {
    return output_;
}

void RecordDetailsViewController::setPresenter(
    std::shared_ptr<RecordDetailsPresenterInput> presenter,
    std::weak_ptr<RecordPlayerControlsViewDelegate> controlsDelegate) {
    presenter_ = std::move(presenter);
    controlsView_->delegate = std::move(controlsDelegate);
}

void RecordDetailsViewController::viewDidLoad() {
    BaseController::viewDidLoad();
    setStyleSheet(QStringLiteral("trovix--RecordDetailsViewController { background: #000000; }"));
    playerView_->onTap = [this] {
        if (presenter_) {
            presenter_->didTapScreen();
        }
    };
    playerView_->onSwipeLeft = [this] {
        if (presenter_) {
            presenter_->didSwipeLeft();
        }
    };
    playerView_->onSwipeRight = [this] {
        if (presenter_) {
            presenter_->didSwipeRight();
        }
    };
    placeControls();
}

void RecordDetailsViewController::viewWillAppear() {
    if (presenter_) {
        presenter_->viewWillAppear();
    }
}

void RecordDetailsViewController::viewDidAppear() {
    setFocus();
    if (presenter_) {
        presenter_->viewDidAppear();
    }
}

void RecordDetailsViewController::keyPressEvent(QKeyEvent* event) {
    controlsUnused_->start();
    if (!presenter_) {
        BaseController::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Right:  // the next record, as a swipe to the left brings it
            presenter_->didSwipeLeft();
            break;
        case Qt::Key_Left:
            presenter_->didSwipeRight();
            break;
        case Qt::Key_Space:
            if (auto target = controlsView_->delegate.lock()) {
                target->didTapPlayPause();
            }
            break;
        default:
            BaseController::keyPressEvent(event);
    }
}

void RecordDetailsViewController::resizeEvent(QResizeEvent* event) {
    BaseController::resizeEvent(event);
    placeControls();
}

void RecordDetailsViewController::placeControls() {
    playerView_->setGeometry(rect());
    const int margin = 12;
    controlsView_->fitWidth(width() - 2 * margin);
    const int panelHeight = controlsView_->sizeHint().height();
    controlsView_->setGeometry(margin, height() - panelHeight - margin, width() - 2 * margin,
                               panelHeight);
    controlsView_->raise();
    if (clipSpan_) {
        const int panelWidth = std::min(width() - 2 * margin, 520);
        const int spanHeight = clipSpan_->heightForWidth(panelWidth) > 0
                                   ? clipSpan_->heightForWidth(panelWidth)
                                   : clipSpan_->sizeHint().height();
        clipSpan_->setGeometry(margin, margin, panelWidth, spanHeight);
        clipSpan_->raise();
    }
    if (hint_->isVisible()) {
        placeHint();
        hint_->raise();
    }
}

void RecordDetailsViewController::showRecord(const RecordDetailsContent& content) {
    setNavigationTitle(QString::fromStdString(content.title));
    auto* slider = controlsView_->form.timelineSlider;
    slider->setMaximum(static_cast<int>(content.duration));
    controlsView_->refreshTimelineLabels();
    playerView_->setPlayer(content.player, content.videoGravity);
}

void RecordDetailsViewController::setTimeline(double value) {
    controlsView_->form.timelineSlider->setValue(static_cast<int>(value));
    controlsView_->refreshTimelineLabels();
}

// One fade at a time, from where the last one got to: a fade out left running would hide the
// controls a tap just brought back, and the next tap would meet the picture instead.
void RecordDetailsViewController::setFullScreen(bool fullScreen) {
    if (fade_) {
        fade_->stop();  // not finished: it neither hides nor shows
    }
    if (!fullScreen) {
        if (controlsView_->isHidden()) {
            controlsOpacity_->setOpacity(0.0);
            controlsView_->show();
        }
        controlsUnused_->start();
    }
    fade_ = new QPropertyAnimation(controlsOpacity_, "opacity", controlsOpacity_);
    fade_->setDuration(kFadeMilliseconds);
    fade_->setEndValue(fullScreen ? 0.0 : 1.0);
    QPointer<RecordPlayerControlsView> controls = controlsView_;
    connect(fade_, &QPropertyAnimation::finished, this, [controls, fullScreen] {
        if (controls) {
            controls->setVisible(!fullScreen);
        }
    });
    // The span is set over a still picture: it goes with the controls, without a fade.
    if (clipSpan_) {
        clipSpan_->setVisible(!fullScreen);
    }
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(fullScreen);
    }
}

ClipSpanPanel* RecordDetailsViewController::clipSpanPanel() const {
    return clipSpan_;
}

void RecordDetailsViewController::setClipSpanPanel(ClipSpanPanel* panel) {
    clipSpan_ = panel;
    panel->setParent(this);
    watchForUse(panel);
    panel->show();
    placeControls();
}

void RecordDetailsViewController::showHint(const QString& message, double seconds) {
    hint_->setText(message);
    hint_->setAccessibleName(message);
    placeHint();
    hint_->show();
    hint_->raise();
    hintShown_->start(static_cast<int>(seconds * 1000));
}

// Just above the controls, low on the picture: the recorded overlay's lines are at its top.
void RecordDetailsViewController::placeHint() {
    const int margin = 12;
    const int width = std::min(this->width() - 4 * margin, 560);
    const int measured = hint_->heightForWidth(width);
    const int height = measured > 0 ? measured : hint_->sizeHint().height();
    const int bottom =
        (controlsView_->isVisible() ? controlsView_->geometry().top() : this->height()) - margin;
    hint_->setGeometry((this->width() - width) / 2, bottom - height, width, height);
}

BaseNavigationController* RecordDetailsViewController::navigationController() const {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* navigation = dynamic_cast<BaseNavigationController*>(ancestor)) {
            return navigation;
        }
    }
    return nullptr;
}

}  // namespace trovix
