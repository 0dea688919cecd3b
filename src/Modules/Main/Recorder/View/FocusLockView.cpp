#include "Modules/Main/Recorder/View/FocusLockView.h"

#include <QPropertyAnimation>

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/XibView.h"
#include "ui_FocusLockView.h"

namespace trovix {

FocusLockView::FocusLockView(QWidget* parent) : QWidget(parent) {
    auto* xib = loadXibView<Ui::FocusLockView>(this);
    titleLabel_ = xib->form.titleLabel;
    checkboxButton_ = xib->form.checkboxButton;
    boxOpacity_ = new QGraphicsOpacityEffect(checkboxButton_);
    const QString title = localized("Recorder__FocusLock");
    titleLabel_->setText(title);
    titleLabel_->setFont(appFont(QStringLiteral("SFProText-Regular"), 16));
    checkboxButton_->setAccessibleName(title);
    checkboxButton_->setIconSize(imageSize(ImageKeys::icCheckboxDefault));
    boxOpacity_->setOpacity(1);
    checkboxButton_->setGraphicsEffect(boxOpacity_);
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
