#include "Modules/Main/Recorder/View/BottomBarButtonsSeparator.h"

#include <QHBoxLayout>
#include <QPalette>

namespace trovix {

BottomBarButtonsSeparator::BottomBarButtonsSeparator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* strips = new QHBoxLayout(this);
    strips->setContentsMargins(0, 0, 0, 0);
    strips->setSpacing(0);
    for (const QColor& color : colors) {
        auto* strip = new QWidget(this);
        strip->setAutoFillBackground(true);
        QPalette palette = strip->palette();
        palette.setColor(QPalette::Window, color);
        strip->setPalette(palette);
        strips->addWidget(strip, 1);
    }
}

}  // namespace trovix
