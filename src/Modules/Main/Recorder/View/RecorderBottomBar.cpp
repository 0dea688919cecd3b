#include "Modules/Main/Recorder/View/RecorderBottomBar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/Images.h"

namespace trovix {
namespace {

// Animates an opacity effect and runs `then` when done (also when the widget is gone first).
void animateOpacity(QGraphicsOpacityEffect* effect, qreal to, int milliseconds,
                    std::function<void()> then = nullptr) {
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(milliseconds);
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, effect, [then] {
        if (then) {
            then();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

RecorderBottomBar::RecorderBottomBar(QWidget* parent)
    : QWidget(parent),
      recordButton_(new QPushButton(this)),
      recordButtonBlink_(new QLabel(recordButton_)),
      blinkOpacity_(new QGraphicsOpacityEffect(recordButtonBlink_)),
      statusLabel_(new QLabel(this)),
      statusOpacity_(new QGraphicsOpacityEffect(statusLabel_)),
      recordOpacity_(new QGraphicsOpacityEffect(recordButton_)),
      panelOpacity_(nullptr),
      panel_(new BottomBarButtonsPanel(this)) {
    setObjectName(QStringLiteral("RecorderBottomBar"));
    panelOpacity_ = new QGraphicsOpacityEffect(panel_);
    // An opacity effect starts at 0.7: everything shown starts fully drawn.
    panelOpacity_->setOpacity(1);
    recordOpacity_->setOpacity(1);

    recordButton_->setObjectName(QStringLiteral("recordButton"));
    recordButton_->setAccessibleName(QStringLiteral("Record"));
    recordButton_->setFixedSize(kRecordButtonSize, kRecordButtonSize);
    recordButton_->setIconSize(QSize(kRecordButtonSize, kRecordButtonSize));
    recordButton_->setIcon(imageIcon(ImageKeys::icRecButtonDefault));
    recordButton_->setFlat(true);
    recordButton_->setCursor(Qt::PointingHandCursor);
    recordButton_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    recordButton_->setGraphicsEffect(recordOpacity_);
    recordButtonBlink_->setPixmap(imagePixmap(ImageKeys::icRecButtonActiveBlink,
                                              QSize(kRecordButtonSize, kRecordButtonSize),
                                              devicePixelRatioF()));
    recordButtonBlink_->setGeometry(0, 0, kRecordButtonSize, kRecordButtonSize);
    recordButtonBlink_->setAttribute(Qt::WA_TransparentForMouseEvents);
    blinkOpacity_->setOpacity(0);
    recordButtonBlink_->setGraphicsEffect(blinkOpacity_);
    // 0 to 1 over 0.8 s and back, for ever; made once and reused.
    blink_.setTargetObject(blinkOpacity_);
    blink_.setPropertyName("opacity");
    blink_.setDuration(2 * kBlinkMilliseconds);
    blink_.setKeyValueAt(0, 0.0);
    blink_.setKeyValueAt(0.5, 1.0);
    blink_.setKeyValueAt(1, 0.0);
    blink_.setLoopCount(-1);

    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setFont(appFont(QStringLiteral("SFProText-Regular"), 18));
    statusLabel_->setStyleSheet(QStringLiteral(
        "color: white; background: rgba(0,0,0,140); border-radius: 8px; padding: 6px 14px;"));
    statusOpacity_->setOpacity(0);
    statusLabel_->setGraphicsEffect(statusOpacity_);
    panel_->setGraphicsEffect(panelOpacity_);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBarBackground"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#bottomBarBackground { background: rgba(11,14,20,190); }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    auto* left = new QHBoxLayout();
    left->addWidget(panel_);
    left->addStretch();
    row->addLayout(left, 1);
    row->addWidget(recordButton_);
    row->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(statusLabel_, 0, Qt::AlignHCenter);
    column->addWidget(bar);

    connect(recordButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->recordTapped();
        }
    });
}

void RecorderBottomBar::setDelegate(RecorderPresenterInput* delegate) {
    delegate_ = delegate;
    panel_->setDelegate(delegate);
}

void RecorderBottomBar::showStatus(const QString& text, double hideAfter,
                                   std::function<void()> completion) {
    if (statusHideWorkItem_) {
        statusHideWorkItem_->cancel();
    }
    QPointer<RecorderBottomBar> self = this;
    WorkItem hide([self, completion = std::move(completion)] {
        if (!self) {
            return;
        }
        animateOpacity(self->statusOpacity_, 0, kStatusFadeMilliseconds, completion);
    });
    statusHideWorkItem_ = hide;
    statusOpacity_->setOpacity(0);
    statusLabel_->setText(text);
    statusLabel_->setAccessibleName(text);
    const int delay = static_cast<int>(hideAfter * 1000);
    animateOpacity(statusOpacity_, 1, kStatusFadeMilliseconds, [self, hide, delay] {
        if (self) {
            QTimer::singleShot(delay, self, hide.task());
        }
    });
}

void RecorderBottomBar::setRecording(bool recording) {
    recording_ = recording;
    if (recording) {
        panel_->setExpanded(false);
    } else {
        blink_.stop();
        blinkOpacity_->setOpacity(0);
    }
    recordButton_->setIcon(
        imageIcon(recording ? ImageKeys::icRecButtonActive : ImageKeys::icRecButtonDefault));
    recordButton_->setAccessibleName(recording ? QStringLiteral("Stop recording")
                                               : QStringLiteral("Record"));
    // The new picture dissolves in; the ring blinks and the panel hides once it has.
    recordOpacity_->setOpacity(0.3);
    QPointer<RecorderBottomBar> self = this;
    animateOpacity(recordOpacity_, 1, kCrossDissolveMilliseconds, [self, recording] {
        if (!self || self->recording_ != recording) {
            return;  // a newer change took over
        }
        if (recording) {
            self->blink_.start();
        }
        self->panel_->setHidden(recording);
    });
}

void RecorderBottomBar::setControlsHidden(bool hidden) {
    fade(statusLabel_, statusOpacity_, hidden);
    fade(panel_, panelOpacity_, hidden || recording_);
}

void RecorderBottomBar::fade(QWidget* widget, QGraphicsOpacityEffect* effect, bool hidden) {
    if (!hidden && widget->isHidden()) {
        effect->setOpacity(0);
        widget->show();
    }
    QPointer<QWidget> target = widget;
    animateOpacity(effect, hidden ? 0 : 1, kControlsFadeMilliseconds, [target, hidden] {
        if (target) {
            target->setHidden(hidden);
        }
    });
}

void RecorderBottomBar::setExpanded(bool expanded) {
    if (expanded && statusHideWorkItem_) {
        WorkItem pending = *statusHideWorkItem_;
        statusHideWorkItem_.reset();
        if (!pending.isCancelled()) {
            pending.task()();
            pending.cancel();
        }
    }
    panel_->setExpanded(expanded);
}

}  // namespace trovix
