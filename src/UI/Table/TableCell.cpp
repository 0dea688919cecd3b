/*
 * Paints a table row's fill, highlight and separator and shifts its content for an indent. The
 * setters here store state and ask for a repaint; paintEvent then draws background, highlight and
 * separator in that order, so each lies over the one before.
 */
#include "UI/Table/TableCell.h"

#include <QLayout>
#include <QPainter>

namespace trovix {

TableCell::TableCell(QWidget* parent) : QWidget(parent) {}

void TableCell::setSelectionShown(bool shown) {
    selectionShown_ = shown;
    update();
}

void TableCell::setSelectedState(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

void TableCell::setSeparator(bool visible, const QColor& color, int leftInset) {
    separatorVisible_ = visible;
    separatorColor_ = color;
    separatorInset_ = leftInset;
    update();
}

void TableCell::setIndent(int indent) {
    if (indent == indent_ || !layout()) {
        return;
    }
    // Saved once, before the first change, so that indents replace one another instead of adding
    // up: a left margin of 16 becomes 80 at indent 64 and 16 again at 0.
    if (!baseMargins_) {
        baseMargins_ = layout()->contentsMargins();
    }
    indent_ = indent;
    layout()->setContentsMargins(baseMargins_->left() + indent, baseMargins_->top(),
                                 baseMargins_->right(), baseMargins_->bottom());
    update();
}

void TableCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (selected_ && selectionShown_) {
        painter.fillRect(rect(), selection_);
    }
    if (separatorVisible_) {
        const int inset = separatorInset_ + indent_;
        painter.fillRect(QRect(inset, height() - 1, width() - inset, 1), separatorColor_);
    }
}

}  // namespace trovix
