/*
 * Holds the shared bar style and translates a style into the appearance that a navigation bar
 * stores and draws. The decorator builds a fresh appearance each time and hands it over whole, so
 * nothing from the bar's earlier look survives.
 */
#include "UI/NavigationBarStyle.h"

#include "UI/AppFonts.h"
#include "UI/NamedColors.h"
#include "UI/NavigationBar.h"

namespace trovix {

const NavigationBarStyle& NavigationBarStyle::main() {
    // The values are matched to the struct's fields by position, so reordering the fields means
    // reordering this list. The empty second value leaves the choice of back image to the bar.
    static const NavigationBarStyle style{
        namedColor(QString::fromUtf8("\xD1\x81\xD1\x81"
                                     "Brown")),
        std::nullopt,
        namedColor(QString::fromUtf8("\xD1\x81"
                                     "cGreenAccent")),
        Qt::transparent,
        Qt::white,
        appFont(QStringLiteral("SFProText-Bold"), 18),
        false,
        false,
        true,
    };
    return style;
}

void NavigationDecorator::apply(const NavigationBarStyle& style, NavigationBar& bar) {
    // For a transparent style the alpha comes to 3 of 255 (0.01 * 255 = 2.55, rounded), and the
    // style's own background colour is ignored.
    NavigationBarAppearance appearance;
    appearance.prefersLargeTitles = style.prefersLargeTitles;
    appearance.tintColor = style.tintColor;
    // A transparent bar keeps a trace of white so that it still takes touches.
    appearance.backgroundColor =
        style.isTransparent ? QColor(255, 255, 255, qRound(0.01 * 255)) : style.backgroundColor;
    appearance.titleFont = style.titleFont;
    appearance.titleColor = style.titleColor;
    appearance.backIndicatorImage = style.backIndicatorImage;
    appearance.shadowColor = Qt::transparent;
    bar.setAppearance(appearance);
}

}  // namespace trovix
