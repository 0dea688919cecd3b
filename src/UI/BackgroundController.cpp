/*
 * Checks at load time that the background picture exists, then paints it scaled and centred behind
 * the content, keeping the scaled pixmap between paints.
 */
#include "UI/BackgroundController.h"

#include <QPainter>

#include "Platform/Fatal/Fatal.h"
#include "UI/Images.h"

namespace trovix {

void BackgroundController::viewDidLoad() {
    BaseController::viewDidLoad();
    if (!imageExists(ImageKeys::icCommonBG)) {
        fatal("Missing image ic_common_bg");
    }
}

void BackgroundController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize natural = imageSize(ImageKeys::icCommonBG);
    // The picture covers the screen and may overflow on one axis. A 100x200 picture on a 300x400
    // screen becomes 300x600 and is drawn at y = (400 - 600) / 2 = -100.
    const QSize filled = natural.scaled(size(), Qt::KeepAspectRatioByExpanding);
    if (picture_.deviceIndependentSize().toSize() != filled ||
        picture_.devicePixelRatio() != devicePixelRatioF()) {
        picture_ = imagePixmap(ImageKeys::icCommonBG, filled, devicePixelRatioF());
    }
    painter.drawPixmap(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2),
                       picture_);
}

}  // namespace trovix
