/*
 * Looks colours up by name in a fixed table. `findNamedColor` reports an unknown name as no value,
 * and `namedColor` builds on it for callers that cannot go on without the colour.
 */
#include "UI/NamedColors.h"

#include <map>

#include "Platform/Fatal/Fatal.h"

namespace trovix {

// The table is built on the first call and kept. A fourth component is the opacity: 0x66 is 102 of
// 255, or 40%. The Cyrillic names are split into two literals because a hex escape swallows
// following hex digits, and both "B" and "c" are such digits.
std::optional<QColor> findNamedColor(const QString& name) {
    // Dark tones for a car at night; the accents stay readable in daylight.
    static const std::map<QString, QColor> colors{
        {QStringLiteral("ccAmber"), QColor(0xFF, 0xC1, 0x07)},  // as a lasting fault's banner
        {QStringLiteral("ccBlue"), QColor(0x2F, 0x80, 0xED)},
        {QStringLiteral("ccCellLightBg"), QColor(0x2A, 0x2F, 0x3A)},
        {QStringLiteral("ccCellSelection"), QColor(0, 0, 0, 0x66)},
        {QStringLiteral("ccGray(Blue)"), QColor(0x3A, 0x41, 0x50)},
        {QStringLiteral("ccGray3"), QColor(0x8A, 0x94, 0xA6)},
        {QStringLiteral("ccGrayLight(Blue)"), QColor(0x5C, 0x66, 0x78)},
        {QStringLiteral("ccLightBlue"), QColor(0xB8, 0xC7, 0xE0)},
        {QStringLiteral("ccPlayerControlsBg"), QColor(0x12, 0x14, 0x1A, 0xCC)},
        {QStringLiteral("ccPurchaseEndGradient"), QColor(0x7B, 0x3F, 0xE4)},
        {QStringLiteral("ccPurchaseStartGradient"), QColor(0xC2, 0x3F, 0xE4)},
        {QStringLiteral("ccRed"), QColor(0xE5, 0x39, 0x35)},
        {QStringLiteral("ccStorageStatSeparator"), QColor(0x45, 0x4B, 0x58)},
        {QString::fromUtf8("\xD1\x81\xD1\x81"
                           "Brown"),
         QColor(0x1E, 0x1A, 0x17)},
        {QString::fromUtf8("\xD1\x81"
                           "cGreenAccent"),
         QColor(0x3D, 0xDC, 0x84)},
    };
    // Names match exactly, so an all-Latin "ccBrown" is not found.
    const auto found = colors.find(name);
    if (found == colors.end()) {
        return std::nullopt;
    }
    return found->second;
}

QColor namedColor(const QString& name) {
    const auto color = findNamedColor(name);
    if (!color) {
        // This call must not return, as the dereference below needs a value.
        fatal("No colour named " + name.toStdString());
    }
    return *color;
}

}  // namespace trovix
