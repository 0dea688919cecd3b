/*
 * Builds three kinds of table row from shared label and layout helpers: a choice with a checkmark,
 * a title with a value, and a wrapped paragraph. Constructors create the widgets and fixed looks
 * once; configure() then replaces the texts and accessible names, so a cell reused for another row
 * keeps nothing of the last one. The paragraph cell also reports its height for a width, which the
 * table needs to size its row.
 */
#include "UI/Table/SelectionCells.h"

#include <QHBoxLayout>

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/NamedColors.h"

namespace trovix {

namespace {

QLabel* rowLabel(QWidget* parent, const QString& color, qreal size) {
    auto* label = new QLabel(parent);
    label->setFont(appFont(QStringLiteral("SFProText-Regular"), size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

// Installs the layout on the cell. The vertical margins are zero because the fixed-height rows
// centre their content; the paragraph cell sets its own.
QHBoxLayout* rowLayout(QWidget* cell) {
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(18, 0, 14, 0);
    row->setSpacing(12);
    return row;
}

constexpr int kDescriptionVerticalMargin = 12;

}  // namespace

SingleLineSelectionCell::SingleLineSelectionCell(QWidget* parent)
    : TableCell(parent),
      titleLabel(rowLabel(this, QStringLiteral("#FFFFFF"), 17)),
      stateImageView(new QLabel(this)) {
    stateImageView->setFixedSize(24, 24);
    stateImageView->setScaledContents(true);
    auto* row = rowLayout(this);
    row->addWidget(titleLabel, 1);
    row->addWidget(stateImageView);
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionColor(namedColor(QStringLiteral("ccCellSelection")));
}

// Both states set the pixmap and the description, because a reused cell may still carry the
// checkmark of the row it showed before.
void SingleLineSelectionCell::configure(const SingleLineSelectionModel& model) {
    const QString title = QString::fromStdString(model.title);
    const bool selected = model.state == SingleLineSelectionModel::State::selected;
    titleLabel->setText(title);
    stateImageView->setPixmap(
        selected ? imagePixmap(ImageKeys::icCheckmark, QSize(24, 24), devicePixelRatioF())
                 : QPixmap());
    // A screen reader says whether the choice is ticked.
    setAccessibleName(title);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

AboutInfoCell::AboutInfoCell(QWidget* parent)
    : TableCell(parent),
      titleLabel(rowLabel(this, QStringLiteral("#FFFFFF"), 17)),
      infoLabel(rowLabel(this, namedColor(QStringLiteral("ccLightBlue")).name(), 15)) {
    // The title takes the stretch, so the value keeps its own width at the right edge.
    infoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Values are read character by character (a signing key, a version): without shaping, the
    // font's contextual forms cannot turn the "x" of "8x2" into a multiplication sign.
    QFont plain = infoLabel->font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    infoLabel->setFont(plain);
    auto* row = rowLayout(this);
    row->addWidget(titleLabel, 1);
    row->addWidget(infoLabel);
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionShown(false);
}

void AboutInfoCell::configure(const AboutInfoModel& model) {
    titleLabel->setText(QString::fromStdString(model.title));
    infoLabel->setText(QString::fromStdString(model.info));
    setAccessibleName(titleLabel->text() + QStringLiteral(", ") + infoLabel->text());
}

DescriptionMultilineCell::DescriptionMultilineCell(QWidget* parent)
    : TableCell(parent), descriptionLabel(rowLabel(this, QStringLiteral("#FFFFFF"), 15)) {
    // Wrapping makes the label's height depend on its width, which heightForWidth() relies on.
    descriptionLabel->setWordWrap(true);
    auto* row = rowLayout(this);
    row->setContentsMargins(18, kDescriptionVerticalMargin, 14, kDescriptionVerticalMargin);
    row->addWidget(descriptionLabel, 1);
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionShown(false);
}

void DescriptionMultilineCell::configure(const std::string& text) {
    descriptionLabel->setText(QString::fromStdString(text));
    setAccessibleName(descriptionLabel->text());
}

// The text is measured in the width left between the margins: at 400 pixels with margins of 18 and
// 14 it wraps at 368, and the 12 above and below are added to the result. Reading the margins from
// the layout keeps this in step with what is really drawn.
int DescriptionMultilineCell::heightForWidth(int width) const {
    const QMargins margins = layout()->contentsMargins();
    return descriptionLabel->heightForWidth(width - margins.left() - margins.right()) +
           margins.top() + margins.bottom();
}

}  // namespace trovix
