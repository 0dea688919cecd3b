#include "Modules/Main/Recorder/View/RecordingStateMark.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "UI/AppFonts.h"

namespace trovix {
namespace {

constexpr int kHeight = 44;
constexpr int kCompactHeight = 36;
constexpr int kPadding = 16;
constexpr int kSymbol = 16;
constexpr int kGap = 10;
constexpr int kBannerPadding = 12;

QFont markFont(bool compact = false) {
    return appFont(QStringLiteral("SFProText-Bold"), compact ? 17 : 20);
}

QFont bannerFont() {
    return appFont(QStringLiteral("SFProText-Bold"), 17);
}

QString clock(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    return hours > 0 ? QStringLiteral("%1:%2:%3")
                           .arg(hours)
                           .arg(minutes, 2, 10, QLatin1Char('0'))
                           .arg(rest, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

}  // namespace

// White on this red is 5.9:1; the idle text on its grey 12:1.
const QColor RecordingStateMark::kRecordingBackground{0xC6, 0x28, 0x28};
const QColor RecordingStateMark::kIdleBackground{0x26, 0x32, 0x38};
const QColor RecordingStateMark::kIdleText{0xEC, 0xEF, 0xF1};
const QColor RecordingStateMark::kPausedText{0xFF, 0xC1, 0x07};
// Black on this amber is 12:1.
const QColor LastingProblemBanner::kBackground{0xFF, 0xC1, 0x07};
const QColor LastingProblemBanner::kText{0x00, 0x00, 0x00};

RecordingStateMark::RecordingStateMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecordingStateMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void RecordingStateMark::setRecording(bool recording) {
    if (recording == recording_) {
        return;
    }
    recording_ = recording;
    if (recording) {
        elapsed_.start();
        ticker_.start();
    } else {
        ticker_.stop();
    }
    refresh();
}

void RecordingStateMark::setPaused(bool paused) {
    if (paused != paused_) {
        paused_ = paused;
        refresh();
    }
}

void RecordingStateMark::setCompact(bool compact) {
    if (compact != compact_) {
        compact_ = compact;
        refresh();
    }
}

void RecordingStateMark::setParkingMode(bool parked) {
    if (parked != parked_) {
        parked_ = parked;
        refresh();
    }
}

QString RecordingStateMark::text() const {
    if (paused_) {  // asked to record, and held (before its first frame too)
        return QStringLiteral("Paused: not recording");
    }
    if (!recording_) {
        return QStringLiteral("Not recording");
    }
    if (compact_) {
        return QStringLiteral("REC");
    }
    return QStringLiteral("REC ") + clock(elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0) +
           (parked_ ? QStringLiteral(" · Parking") : QString());
}

void RecordingStateMark::refresh() {
    setAccessibleName(!recording_ || paused_ ? text()
                      : compact_             ? QStringLiteral("Recording")
                                             : QStringLiteral("Recording, ") + text().mid(4));
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize RecordingStateMark::sizeHint() const {
    // Room for the longest time of its kind, so the mark does not change width every second.
    const QString widest =
        recording_ && !paused_ && !compact_
            ? QStringLiteral("REC 00:00:00") + (parked_ ? QStringLiteral(" · Parking") : QString())
            : text();
    const int textWidth = QFontMetrics(markFont(compact_)).horizontalAdvance(widest);
    return {kPadding + kSymbol + kGap + textWidth + kPadding, compact_ ? kCompactHeight : kHeight};
}

void RecordingStateMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QRectF symbol(kPadding, (height() - kSymbol) / 2.0, kSymbol, kSymbol);
    if (paused_) {
        // Asked for, not happening: dark, amber outline and two bars.
        painter.setPen(QPen(kPausedText, 2));
        painter.setBrush(kIdleBackground);
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPausedText);
        painter.drawRect(QRectF(symbol.left() + 2, symbol.top(), 4, symbol.height()));
        painter.drawRect(QRectF(symbol.right() - 6, symbol.top(), 4, symbol.height()));
        painter.setPen(kPausedText);
    } else if (recording_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRecordingBackground);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setBrush(Qt::white);
        painter.drawEllipse(symbol);
        painter.setPen(Qt::white);
    } else {
        painter.setPen(QPen(kIdleText, 2));
        painter.setBrush(kIdleBackground);
        painter.drawRoundedRect(box, 4, 4);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(symbol.adjusted(1, 1, -1, -1));
    }
    if (!recording_ && !paused_) {
        painter.setPen(kIdleText);
    }

    painter.setFont(markFont(compact_));
    painter.drawText(QRectF(symbol.right() + kGap, 0, width() - symbol.right() - kGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

LastingProblemBanner::LastingProblemBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LastingProblemBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void LastingProblemBanner::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    update();
}

int LastingProblemBanner::heightForWidth(int width) const {
    const QRect bounds = QFontMetrics(bannerFont())
                             .boundingRect(QRect(0, 0, width - 2 * kBannerPadding, 1000),
                                           Qt::TextWordWrap | Qt::AlignCenter, text_);
    return bounds.height() + 2 * kBannerPadding;
}

void LastingProblemBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBackground);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setPen(kText);
    painter.setFont(bannerFont());
    painter.drawText(
        rect().adjusted(kBannerPadding, kBannerPadding, -kBannerPadding, -kBannerPadding),
        Qt::TextWordWrap | Qt::AlignCenter, text_);
}

}  // namespace trovix
