#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include "UI/ImageKeys.h"

namespace trovix {

// The pictures named by ImageKeys, drawn from their SVG at the size asked for (in logical
// pixels) and the screen's scale. A picture missing from the resource is a programming error
// and stops the program.
QSize imageSize(ImageKeys key);
QPixmap imagePixmap(ImageKeys key, QSize size, qreal devicePixelRatio = 1.0);
QPixmap imagePixmap(ImageKeys key, qreal devicePixelRatio = 1.0);
QIcon imageIcon(ImageKeys key);
bool imageExists(ImageKeys key);

}  // namespace trovix
