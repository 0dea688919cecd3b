#include "Modules/Main/Recorder/View/BottomBarButtonsPanel.h"

#include <QLayout>

#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/XibView.h"
#include "ui_BottomBarButtonsPanel.h"

namespace trovix {

BottomBarButtonsPanel::BottomBarButtonsPanel(QWidget* parent) : QWidget(parent) {
    auto* xib = loadXibView<Ui::BottomBarButtonsPanel>(this);
    settingsButton_ = xib->form.settingsButton;
    videosButton_ = xib->form.videosButton;
    moreButton_ = xib->form.moreButton;
    expandedView_ = xib->form.expandedView;
    backgroundView_ = xib->form.backgroundView;
    settingsButton_->setText(localized("Recorder__Settings"));
    videosButton_->setText(localized("Recorder__Videos"));
    settingsButton_->setAccessibleName(settingsButton_->text());
    videosButton_->setAccessibleName(videosButton_->text());
    moreButton_->setIcon(imageIcon(ImageKeys::icMoreExpand));
    moreButton_->setIconSize(imageSize(ImageKeys::icMoreExpand));
    expandedView_->setMaximumWidth(0);
    expandedView_->hide();

    expansion_.setTargetObject(expandedView_);
    expansion_.setPropertyName("maximumWidth");
    expansion_.setDuration(kExpandMilliseconds);
    expansion_.setEasingCurve(QEasingCurve::InQuad);
    connect(&expansion_, &QPropertyAnimation::finished, this, [this] {
        if (!isExpanded_) {
            expandedView_->hide();
            moreButton_->setIcon(imageIcon(ImageKeys::icMoreExpand));
        }
    });
    connect(settingsButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->settingsTapped();
        }
    });
    connect(videosButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->videosTapped();
        }
    });
    connect(moreButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->moreTapped();
        }
    });
}

int BottomBarButtonsPanel::expandedWidth() const {
    const QLayout* row = backgroundView_->layout();
    const QMargins margins = row->contentsMargins();
    return margins.left() + moreButton_->sizeHint().width() + row->spacing() +
           expandedView_->sizeHint().width() + margins.right();
}

void BottomBarButtonsPanel::setExpanded(bool expanded) {
    if (isExpanded_ == expanded) {
        return;
    }
    isExpanded_ = expanded;
    expansion_.stop();
    expansion_.setStartValue(expandedView_->isVisible() ? expandedView_->width() : 0);
    if (expanded) {
        moreButton_->setIcon(imageIcon(ImageKeys::icMoreConstrict));
        expandedView_->show();
        expansion_.setEndValue(expandedView_->sizeHint().width());
    } else {
        expansion_.setEndValue(0);
    }
    expansion_.start();
}

}  // namespace trovix
