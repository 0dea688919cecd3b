#include "UI/Table/TitleHeaderView.h"

#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/NamedColors.h"

namespace trovix {

TitleHeaderView::TitleHeaderView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 30, 18, 6);
    column->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignBottom);
}

void TitleHeaderView::configure(const TitleHeaderModel& model) {
    const QString text = QString::fromStdString(model.text);
    label_->setText(text);
    label_->setFont(appFont(QString::fromStdString(model.font.name), model.font.size));
    label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(namedColor(QString::fromStdString(model.color)).name()));
    setAccessibleName(text);
}

}  // namespace trovix
