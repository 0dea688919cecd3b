/*
 * Fills a one-line row, laid out in a Qt Designer form, from its model. The constructor sets what
 * is the same for all rows, including the arrow's picture; configure then sets the texts and shows
 * or hides the icon and arrow.
 */
#include "UI/Table/SingleLineCell.h"

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/NamedColors.h"

namespace trovix {

SingleLineCell::SingleLineCell(QWidget* parent) : TableCell(parent) {
    // Must come before the lines below, as it creates the form's widgets that they use.
    form.setupUi(this);
    form.titleLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    form.subtitleLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
    form.arrowImageView->setPixmap(
        imagePixmap(ImageKeys::icChevronR, QSize(16, 16), devicePixelRatioF()));
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionColor(namedColor(QStringLiteral("ccCellSelection")));
}

void SingleLineCell::configure(const SingleLineModel& model) {
    const QString title = QString::fromStdString(model.title);
    const QString subtitle = QString::fromStdString(model.subtitle.value_or(std::string()));
    form.titleLabel->setText(title);
    form.subtitleLabel->setText(subtitle);
    // Without an icon the old pixmap stays in the label, but the label is hidden below, so a
    // reused cell does not show it.
    if (model.iconKey) {
        form.iconImageView->setPixmap(
            imagePixmap(*model.iconKey, QSize(28, 28), devicePixelRatioF()));
    }
    form.iconImageView->setVisible(model.iconKey.has_value());
    form.arrowImageView->setVisible(model.isMoreShown);
    // One flag drives both the arrow and the selection highlight, so a row that leads nowhere does
    // not react visibly.
    setSelectionShown(model.isMoreShown);
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
}

}  // namespace trovix
