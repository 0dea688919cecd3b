#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace trovix {

// The application's named colours, under the names the screens ask for (two of them begin with
// Cyrillic letters: "ссBrown" is U+0441 U+0441, "сcGreenAccent" is U+0441 then a Latin c).
std::optional<QColor> findNamedColor(const QString& name);
// A name that is not in the table is a programming error and stops the program.
QColor namedColor(const QString& name);

}  // namespace trovix
