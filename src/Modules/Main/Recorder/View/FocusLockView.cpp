#include "Modules/Main/Recorder/View/FocusLockView.h"

#include <QHBoxLayout>
#include <QPropertyAnimation>

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"

namespace trovix {

FocusLockView::FocusLockView(QWidget* parent)
    : QWidget(parent),
      titleLabel_(new QLabel(this)),
      checkboxButton_(new QPushButton(this)),
      boxOpacity_(new QGraphicsOpacityEffect(checkboxButton_)) {
    setObjectName(QStringLiteral("FocusLockView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#FocusLockView { background: rgba(0,0,0,110); border-radius: 8px; }"
                       "QLabel { color: white; background: transparent; }"
                       "QPushButton { border: none; background: transparent; }"));
    const QString title = localized("Recorder__FocusLock");
    titleLabel_->setText(title);
    titleLabel_->setFont(appFont(QStringLiteral("SFProText-Regular"), 16));
    checkboxButton_->setAccessibleName(title);
    checkboxButton_->setMinimumSize(48, 48);
    checkboxButton_->setIconSize(imageSize(ImageKeys::icCheckboxDefault));
    checkboxButton_->setCursor(Qt::PointingHandCursor);
    boxOpacity_->setOpacity(1);
    checkboxButton_->setGraphicsEffect(boxOpacity_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->addWidget(titleLabel_);
    row->addWidget(checkboxButton_);
    showBox();
    connect(checkboxButton_, &QPushButton::clicked, this, [this] {
        setActive(!isActive_);
        if (onValueChanged) {
            onValueChanged(isActive_);
        }
    });
}

void FocusLockView::setActive(bool active) {
    isActive_ = active;
    showBox();
    boxOpacity_->setOpacity(0.3);
    auto* dissolve = new QPropertyAnimation(boxOpacity_, "opacity", boxOpacity_);
    dissolve->setDuration(kDissolveMilliseconds);
    dissolve->setEndValue(1.0);
    dissolve->start(QAbstractAnimation::DeleteWhenStopped);
}

void FocusLockView::showBox() {
    checkboxButton_->setIcon(
        imageIcon(isActive_ ? ImageKeys::icCheckboxActive : ImageKeys::icCheckboxDefault));
    checkboxButton_->setChecked(isActive_);
}

}  // namespace trovix
