#pragma once

#include <QColor>
#include <QFont>
#include <optional>

#include "UI/ImageKeys.h"

namespace trovix {

class NavigationBar;

struct NavigationBarStyle {
    QColor backgroundColor;
    std::optional<ImageKeys> backIndicatorImage;
    QColor tintColor;
    QColor barTintColor;
    QColor titleColor;
    QFont titleFont;
    bool prefersLargeTitles = false;
    bool isTransparent = false;
    bool appliesToScrollEdge = false;

    // The records and settings flows' style; built once, on first use.
    static const NavigationBarStyle& main();
};

// What a navigation bar draws, as the decorator leaves it.
struct NavigationBarAppearance {
    QColor backgroundColor;
    QColor tintColor;
    QColor titleColor;
    QFont titleFont;
    std::optional<ImageKeys> backIndicatorImage;
    QColor shadowColor = Qt::transparent;
    bool prefersLargeTitles = false;
};

class NavigationDecorator {
public:
    static void apply(const NavigationBarStyle& style, NavigationBar& bar);
};

}  // namespace trovix
