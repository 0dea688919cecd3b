/*
 * Turns a font name into a QFont of a given pixel size. The name is resolved to a file, the file
 * is registered with Qt, and the family, weight and style found there are cached by name; appFont
 * then adds the size, so one cached entry serves every size.
 */
#include "UI/AppFonts.h"

#include <QFontDatabase>
#include <QRawFont>
#include <map>

#include "Platform/Fonts/FontResolver.h"

namespace trovix {
namespace {

struct LoadedFont {
    QString family;
    QFont::Weight weight = QFont::Normal;
    QFont::Style style = QFont::StyleNormal;
};

LoadedFont load(const QString& name) {
    static std::map<QString, LoadedFont> loaded;
    const auto found = loaded.find(name);
    // Failed lookups are cached too: a name that could not be resolved is not tried again and
    // stays its own family name, with normal weight and style.
    if (found != loaded.end()) {
        return found->second;
    }
    LoadedFont font;
    font.family = name;
    if (const auto file = FontResolver::resolve(name.toStdString())) {
        const QString path = QString::fromStdString(file->path.string());
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The list is empty when Qt could not load the file. Otherwise weight and style are read
        // from the file itself, since the family name alone would select the regular face.
        if (!families.isEmpty()) {
            font.family = families.first();
            const QRawFont raw(path, 16);
            font.weight = static_cast<QFont::Weight>(raw.weight());
            font.style = raw.style();
        }
    }
    loaded.emplace(name, font);
    return font;
}

}  // namespace

QFont appFont(const QString& name, qreal size) {
    const LoadedFont loaded = load(name);
    QFont font(loaded.family);
    font.setWeight(loaded.weight);
    font.setStyle(loaded.style);
    font.setPixelSize(qRound(size));
    return font;
}

}  // namespace trovix
