/*
 * Draws a rounded button from a gradient image prepared in advance, with a child widget laid over
 * it for dimming. New colours or a new size rebuild the image, and painting only copies it and
 * adds the text. Presses and changes of the enabled state only show or hide the layer.
 */
#include "UI/GradientButton.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "UI/NamedColors.h"

namespace trovix {

GradientButton::GradientButton(QWidget* parent)
    : QPushButton(parent), highlightedLayer_(new QWidget(this)) {
    highlightedLayer_->setObjectName(QStringLiteral("highlightedLayer"));
    // The layer covers the whole button, so it must let mouse events through for the button to be
    // clicked at all.
    highlightedLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    highlightedLayer_->setAutoFillBackground(true);
    QPalette palette = highlightedLayer_->palette();
    palette.setColor(QPalette::Window, namedColor(QStringLiteral("ccCellSelection")));
    highlightedLayer_->setPalette(palette);
    highlightedLayer_->hide();
    connect(this, &QPushButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QPushButton::released, this, [this] { setHighlighted(false); });
}

void GradientButton::setColors(QList<QColor> colors) {
    colors_ = std::move(colors);
    redrawGradient();
    update();
}

bool GradientButton::isDimmed() const {
    // Asks for the layer's own flag, not its visibility on screen, so it is also right while the
    // button's window is hidden.
    return !highlightedLayer_->isHidden();
}

void GradientButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    highlightedLayer_->setGeometry(rect());
    redrawGradient();
}

void GradientButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        highlightedLayer_->setVisible(!isEnabled());
    }
}

void GradientButton::setHighlighted(bool highlighted) {
    // The enabled check keeps the layer on when a release arrives after the button was disabled
    // during the press.
    highlightedLayer_->setVisible(highlighted || !isEnabled());
}

void GradientButton::redrawGradient() {
    // A button without a size keeps the picture it had.
    if (width() == 0 || height() == 0) {
        return;
    }
    // The image is allocated in device pixels but drawn in logical ones: a 100x50 button at ratio
    // 2 gets a 200x100 image and stays sharp.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    if (!colors_.isEmpty()) {
        QLinearGradient gradient(QPointF(width(), 0), QPointF(0, 0));
        gradient.setColorAt(0, colors_.front());
        // A single colour is used at both ends, giving a flat fill; colours after the second are
        // ignored. With no colours the image stays transparent.
        gradient.setColorAt(1, colors_.size() > 1 ? colors_.at(1) : colors_.front());
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(0, 0), size()), gradient);
    }
    background_ = image;
}

void GradientButton::paintEvent(QPaintEvent*) {
    // The base class is not called, so no native frame or icon is drawn. The dimming layer is a
    // child widget and is painted afterwards, over the text too.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 6, 6);
    painter.setClipPath(clip);
    painter.drawImage(QPoint(0, 0), background_);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace trovix
