#include "Modules/Main/Recorder/View/RecorderBottomBar.h"

#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "UI/XibView.h"
#include "ui_RecorderBottomBar.h"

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

RecorderBottomBar::RecorderBottomBar(QWidget* parent) : QWidget(parent) {
    auto* xib = loadXibView<Ui::RecorderBottomBar>(this);
    backgroundImageView_ = xib->form.backgroundImageView;
    recordButton_ = xib->form.recordButton;
    protectButton_ = xib->form.protectButton;
    recordingTools_ = xib->form.recordingTools;
    phoneButton_ = xib->form.phoneButton;
    incidentButton_ = xib->form.incidentButton;
    statusLabel_ = xib->form.statusLabel;
    panel_ = xib->form.buttonsPanel;
    leadingSpace_ = xib->form.leadingSpace;
    leading_ = xib->form.leading;
    row_ = xib->form.row;
    panel_->installEventFilter(this);
    // Hidden while recording the panel keeps its place, and so does Protect while not: the
    // record button stays where it is when recording starts or stops.
    for (QWidget* side : {static_cast<QWidget*>(panel_), static_cast<QWidget*>(protectButton_)}) {
        QSizePolicy policy = side->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        side->setSizePolicy(policy);
    }
    recordButtonBlink_ = xib->form.recordButtonBlink;
    blinkOpacity_ = new QGraphicsOpacityEffect(recordButtonBlink_);
    statusOpacity_ = new QGraphicsOpacityEffect(statusLabel_);
    recordOpacity_ = new QGraphicsOpacityEffect(recordButton_);
    panelOpacity_ = new QGraphicsOpacityEffect(panel_);
    backgroundOpacity_ = new QGraphicsOpacityEffect(backgroundImageView_);
    backgroundOpacity_->setOpacity(1);
    backgroundImageView_->setGraphicsEffect(backgroundOpacity_);
    // An opacity effect starts at 0.7: everything shown starts fully drawn.
    panelOpacity_->setOpacity(1);
    recordOpacity_->setOpacity(1);

    recordButton_->setFixedSize(kRecordButtonSize, kRecordButtonSize);
    recordButton_->setIconSize(QSize(kRecordButtonSize, kRecordButtonSize));
    recordButton_->setIcon(imageIcon(ImageKeys::icRecButtonDefault));
    recordButton_->setGraphicsEffect(recordOpacity_);
    recordButtonBlink_->setPixmap(imagePixmap(ImageKeys::icRecButtonActiveBlink,
                                              QSize(kRecordButtonSize, kRecordButtonSize),
                                              devicePixelRatioF()));
    recordButtonBlink_->setFixedSize(kRecordButtonSize, kRecordButtonSize);
    recordButtonBlink_->setAttribute(Qt::WA_TransparentForMouseEvents);
    blinkOpacity_->setOpacity(0);
    recordButtonBlink_->setGraphicsEffect(blinkOpacity_);
    // 0 to 1 over 0.8 s and back, for ever; made once and reused.
    // Every change of the ring repaints the preview beneath it; at the animation clock's 60
    // steps a second that cost the recorder 7 % more CPU. In kBlinkSteps levels the fade looks
    // the same and repaints 15 times a second.
    connect(&blink_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        blinkOpacity_->setOpacity(std::round(value.toDouble() * kBlinkSteps) / kBlinkSteps);
    });
    blink_.setDuration(2 * kBlinkMilliseconds);
    blink_.setKeyValueAt(0, 0.0);
    blink_.setKeyValueAt(0.5, 1.0);
    blink_.setKeyValueAt(1, 0.0);
    blink_.setLoopCount(-1);

    statusLabel_->setFont(appFont(QStringLiteral("SFProText-Regular"), 18));
    statusOpacity_->setOpacity(0);
    statusLabel_->setGraphicsEffect(statusOpacity_);
    panel_->setGraphicsEffect(panelOpacity_);

    protectButton_->setText(localized("Recorder__Protect"));
    protectButton_->setAccessibleName(protectButton_->text());
    protectButton_->setFont(appFont(QStringLiteral("SFProText-Bold"), 17));
    protectButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: #FFFFFF; background: %1; border: none;"
                       " border-radius: 12px; padding: 0 18px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(namedColor(QStringLiteral("ccRed")).name(),
                 namedColor(QStringLiteral("ccRed")).darker(130).name()));
    protectButton_->hide();
    const QFont toolFont = appFont(QStringLiteral("SFProText-Bold"), 17);
    phoneButton_->setFont(toolFont);
    incidentButton_->setFont(toolFont);
    phoneButton_->setText(localized("Recorder__Phone"));
    phoneButton_->setAccessibleName(phoneButton_->text());
    incidentButton_->setText(localized("Recorder__LastIncident"));
    incidentButton_->setAccessibleName(localized("Recorder__LastIncident_Name"));
    incidentButton_->setIcon(imageIcon(ImageKeys::icLock));
    incidentButton_->setIconSize(QSize(20, 20));
    recordingTools_->hide();
    incidentButton_->hide();
    connect(phoneButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->phoneTapped();
        }
    });
    connect(incidentButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->lastIncidentTapped();
        }
    });
    connect(protectButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->protectTapped();
        }
    });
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
    fitStatus();
    const int delay = static_cast<int>(hideAfter * 1000);
    animateOpacity(statusOpacity_, 1, kStatusFadeMilliseconds, [self, hide, delay] {
        if (self) {
            QTimer::singleShot(delay, self, hide.task());
        }
    });
}

// The status as wide as its text up to the bar's width, and as tall as its wrapped lines: a long
// message takes two lines (three on a narrow portrait screen), never cut at top or bottom.
void RecorderBottomBar::fitStatus() {
    constexpr int kHorizontalPadding = 2 * 14 + 4;  // the style's padding, and a margin
    constexpr int kVerticalPadding = 2 * 6 + 4;
    const QString text = statusLabel_->text();
    const QFontMetrics metrics(statusLabel_->font());
    // The window's width, not the bar's: the label's own width holds the bar at least that
    // wide, so a window that narrows (a screen turned to portrait) must be followed instead.
    const int available = std::max(160, std::min(window()->width() - 32, 640));
    const int labelWidth =
        std::min(metrics.horizontalAdvance(text) + kHorizontalPadding, available);
    const QRect lines = metrics.boundingRect(QRect(0, 0, labelWidth - kHorizontalPadding, 10000),
                                             Qt::AlignCenter | Qt::TextWordWrap, text);
    statusLabel_->setFixedSize(labelWidth, lines.height() + kVerticalPadding);
}

void RecorderBottomBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reserveRoomForThePanel();
}

void RecorderBottomBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watchedWindow_ != window()) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    fitStatus();
}

bool RecorderBottomBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
        fitStatus();
    }
    if (watched == panel_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        reserveRoomForThePanel();
    }
    return QWidget::eventFilter(watched, event);
}

// The record button stays put when the panel opens. Where the open panel fits beside it, the
// button sits in the centre; where it does not (a portrait screen), the panel's side asks for
// room for it fully open and the button sits that much right of the centre for good, rather
// than jumping while the panel opens. Asked for, not required: a narrower window takes it back.
void RecorderBottomBar::reserveRoomForThePanel() {
    const QMargins margins = row_->contentsMargins();
    const int half =
        (width() - margins.left() - margins.right() - kRecordButtonSize - 2 * row_->spacing()) / 2;
    // While recording the tools stand beside the closed panel, in the room the open one takes.
    const int tools =
        recordingTools_->isHidden() ? 0 : leading_->spacing() + recordingTools_->sizeHint().width();
    const int widest = std::max(panel_->expandedWidth(), panel_->width() + tools);
    const bool fits = widest <= half;
    const int room = fits ? 0 : std::max(0, widest - panel_->width() - tools);
    const int leadingStretch = fits ? 1 : 0;
    if (leadingSpace_->sizeHint().width() == room && row_->stretch(0) == leadingStretch) {
        return;
    }
    leadingSpace_->changeSize(room, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    row_->setStretch(0, leadingStretch);
    leading_->invalidate();
    row_->invalidate();
}

void RecorderBottomBar::setLastIncidentOffered(bool offered) {
    incidentOffered_ = offered;
    incidentButton_->setVisible(offered);
    reserveRoomForThePanel();
}

void RecorderBottomBar::setRecording(bool recording) {
    recording_ = recording;
    protectButton_->setVisible(recording);
    recordingTools_->setVisible(recording);
    reserveRoomForThePanel();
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
    fade(backgroundImageView_, backgroundOpacity_, hidden);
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
