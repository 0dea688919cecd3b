#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

namespace trovix {

// A thin two-tone line between panel buttons: one strip per colour, side by side from the
// leading edge, each the full height and an equal share of the width; seen on both dark and
// light pictures.
class BottomBarButtonsSeparator final : public QWidget {
public:
    explicit BottomBarButtonsSeparator(QWidget* parent = nullptr);

    const std::vector<QColor> colors{QColor(Qt::black), QColor(Qt::white)};
};

}  // namespace trovix
