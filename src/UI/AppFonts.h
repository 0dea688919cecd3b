#pragma once

#include <QFont>
#include <QString>

namespace trovix {

// The screens ask for fonts by the names "SFProText-Bold", "SFProDisplay-Regular" and the like;
// the font alias file maps each to a free family of the same weight (Inter). The font is
// loaded once per name. `size` is in the screens' points, drawn as pixels.
QFont appFont(const QString& name, qreal size);

}  // namespace trovix
