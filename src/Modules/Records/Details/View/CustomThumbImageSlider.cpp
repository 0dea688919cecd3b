#include "Modules/Records/Details/View/CustomThumbImageSlider.h"

#include <QMouseEvent>
#include <QStyle>

#include "UI/Images.h"
#include "UI/NamedColors.h"

namespace trovix {

CustomThumbImageSlider::CustomThumbImageSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CustomThumbImageSlider::setThumbImage(ImageKeys image) {
    offset_ = kThumbOffset;
    const QSize size = imageSize(image);
    // The groove is drawn `offset` inside the widget's edges; the handle may reach the edges.
    setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 4px; margin: 0 %1px;"
                       " background: %2; border-radius: 2px; }"
                       "QSlider::sub-page:horizontal { background: %3; border-radius: 2px;"
                       " margin: 0 0 0 %1px; }"
                       "QSlider::handle:horizontal { image: url(:/images/%4.svg);"
                       " width: %5px; height: %6px; margin: -%7px -%1px; }")
            .arg(offset_)
            .arg(namedColor(QStringLiteral("ccGray(Blue)")).name())
            .arg(namedColor(QStringLiteral("ccBlue")).name())
            .arg(QString::fromUtf8(imageName(image).data(),
                                   static_cast<int>(imageName(image).size())))
            .arg(size.width())
            .arg(size.height())
            .arg(std::max(0, (size.height() - 4) / 2)));
}

void CustomThumbImageSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        const int span = std::max(1, width() - 2 * offset_);
        const int x = static_cast<int>(event->position().x()) - offset_;
        const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), x, span);
        // Down first, so the jump reads as the user's move (sliderMoved), not the player's.
        setSliderDown(true);
        setSliderPosition(value);
    }
    QSlider::mousePressEvent(event);
}

void CustomThumbImageSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (isSliderDown()) {
        setSliderDown(false);
    }
}

}  // namespace trovix
