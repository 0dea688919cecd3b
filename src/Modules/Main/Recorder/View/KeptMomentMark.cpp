#include "Modules/Main/Recorder/View/KeptMomentMark.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "UI/AppFonts.h"

namespace trovix {
namespace {

constexpr int kPadding = 12;
constexpr int kLockSide = 22;
constexpr int kGap = 10;
constexpr int kLineGap = 2;

QFont titleFont() {
    return appFont(QStringLiteral("SFProText-Bold"), 18);
}

QFont detailFont() {
    return appFont(QStringLiteral("SFProText-Regular"), 15);
}

// A padlock: the shackle over the body, drawn so it needs no picture file.
void drawLock(QPainter& painter, const QRectF& box, const QColor& colour) {
    const QRectF body(box.left(), box.top() + box.height() * 0.42, box.width(),
                      box.height() * 0.58);
    painter.setPen(QPen(colour, box.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF shackle(box.left() + box.width() * 0.2, box.top(), box.width() * 0.6,
                         box.height() * 0.8);
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()),
                     QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()),
                     QPointF(shackle.right(), body.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(body, 3, 3);
}

}  // namespace

// The text on this grey is 13:1, the lock's yellow 10:1.
const QColor KeptMomentMark::kBackground{0x1C, 0x21, 0x2B};
const QColor KeptMomentMark::kText{0xF5, 0xF7, 0xFA};
const QColor KeptMomentMark::kLock{0xFF, 0xD5, 0x4F};
const QColor KeptMomentMark::kSavedEdge{0x66, 0xE3, 0x8C};

KeptMomentMark::KeptMomentMark(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("KeptMomentMark"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void KeptMomentMark::setLines(const QString& title, const QString& detail, bool saved) {
    if (title == title_ && detail == detail_ && saved == saved_) {
        return;
    }
    title_ = title;
    detail_ = detail;
    saved_ = saved;
    setAccessibleName(detail.isEmpty() ? title : title + QStringLiteral(", ") + detail);
    updateGeometry();
    update();
}

QSize KeptMomentMark::sizeHint() const {
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    // The countdown's digits change every second: room for its widest, so the box keeps still.
    QString widestDetail = detail_;
    for (QChar& c : widestDetail) {
        if (c.isDigit()) {
            c = QLatin1Char('0');
        }
    }
    const int textWidth = std::max(titleMetrics.horizontalAdvance(title_),
                                   detailMetrics.horizontalAdvance(widestDetail));
    const int height = kPadding + titleMetrics.height() + kLineGap +
                       (detail_.isEmpty() ? 0 : detailMetrics.height()) + kPadding;
    return {kPadding + kLockSide + kGap + textWidth + kPadding + 4, std::max(56, height)};
}

void KeptMomentMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(saved_ ? QPen(kSavedEdge, 2) : QPen(kLock, 2));
    painter.setBrush(isDown() ? kBackground.lighter(140) : kBackground);
    painter.drawRoundedRect(box, 8, 8);
    drawLock(painter, QRectF(kPadding, (height() - kLockSide) / 2.0, kLockSide * 0.8, kLockSide),
             saved_ ? kSavedEdge : kLock);

    const int left = kPadding + kLockSide + kGap;
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    const int linesHeight =
        titleMetrics.height() + (detail_.isEmpty() ? 0 : kLineGap + detailMetrics.height());
    const int top = (height() - linesHeight) / 2;
    painter.setPen(kText);
    painter.setFont(titleFont());
    painter.drawText(QRect(left, top, width() - left - kPadding, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title_);
    if (!detail_.isEmpty()) {
        painter.setFont(detailFont());
        painter.drawText(QRect(left, top + titleMetrics.height() + kLineGap,
                               width() - left - kPadding, detailMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, detail_);
    }
}

}  // namespace trovix
