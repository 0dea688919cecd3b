#include "Modules/Main/Recorder/View/BottomBarButtonsPanel.h"

#include <QHBoxLayout>

#include "UI/Images.h"
#include "UI/Localized.h"

namespace trovix {
namespace {

constexpr int kButtonHeight = 52;

}  // namespace

BottomBarButtonsPanel::BottomBarButtonsPanel(QWidget* parent)
    : QWidget(parent),
      settingsButton_(new QPushButton(this)),
      videosButton_(new QPushButton(this)),
      moreButton_(new QPushButton(this)),
      expandedView_(new QWidget(this)),
      expansion_(expandedView_, "maximumWidth") {
    setObjectName(QStringLiteral("BottomBarButtonsPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#BottomBarButtonsPanel { background: rgba(0,0,0,26); border-radius: 8px; }"
                       "QPushButton { color: white; background: rgba(255,255,255,20); border: none;"
                       " border-radius: 8px; padding: 0 18px; font-size: 17px; }"
                       "QPushButton:pressed { background: rgba(255,255,255,60); }"));
    settingsButton_->setText(localized("Recorder__Settings"));
    videosButton_->setText(localized("Recorder__Videos"));
    moreButton_->setAccessibleName(QStringLiteral("More"));
    moreButton_->setIcon(imageIcon(ImageKeys::icMoreExpand));
    moreButton_->setIconSize(imageSize(ImageKeys::icMoreExpand));
    for (QPushButton* button : {settingsButton_, videosButton_, moreButton_}) {
        button->setMinimumHeight(kButtonHeight);
        button->setMinimumWidth(kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        if (button->accessibleName().isEmpty()) {
            button->setAccessibleName(button->text());
        }
    }
    auto* expandedRow = new QHBoxLayout(expandedView_);
    expandedRow->setContentsMargins(0, 0, 0, 0);
    expandedRow->addWidget(videosButton_);
    expandedRow->addWidget(settingsButton_);
    expandedView_->setMaximumWidth(0);
    expandedView_->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->addWidget(moreButton_);
    row->addWidget(expandedView_);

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
