/*
 * Draws a bar with a back button, a centred title and an optional right button, all styled from
 * one stored appearance. Replacing the appearance restyles the child widgets and schedules a
 * repaint, since the background and shadow are painted by the bar itself. Title, button text and
 * visibility are set separately and do not touch the appearance.
 */
#include "UI/NavigationBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "UI/AppFonts.h"
#include "UI/Images.h"

namespace trovix {

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(this)),
      back_(new QPushButton(this)),
      right_(new QPushButton(this)) {
    // The fixed 56 pixels are the 48 of the buttons' minimum height plus the row's margins of 4
    // above and 4 below, so these numbers change together.
    setFixedHeight(kHeight);
    appearance_.backgroundColor = QColor(0x1E, 0x1A, 0x17);
    appearance_.tintColor = Qt::white;
    appearance_.titleColor = Qt::white;
    appearance_.titleFont = appFont(QStringLiteral("SFProText-Bold"), 18);

    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setMinimumSize(56, 48);
    back_->setFlat(true);
    back_->setCursor(Qt::PointingHandCursor);
    right_->setMinimumSize(56, 48);
    right_->setFlat(true);
    right_->setCursor(Qt::PointingHandCursor);
    // Hidden until setRightButton gives it a title; an empty title hides it again.
    right_->hide();
    title_->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(back_);
    row->addWidget(title_, 1);
    row->addWidget(right_);
    // Comes last because it reads the appearance filled in above and styles the three children.
    restyle();
}

// The children take their colours from style sheets, so restyle must push the new ones in; update
// then repaints the background and shadow.
void NavigationBar::setAppearance(const NavigationBarAppearance& appearance) {
    appearance_ = appearance;
    restyle();
    update();
}

void NavigationBar::setTitle(const QString& title) {
    title_->setText(title);
    title_->setAccessibleName(title);
}

QString NavigationBar::title() const {
    return title_->text();
}

void NavigationBar::setBackVisible(bool visible) {
    // The button keeps its place so that the title stays in the middle.
    auto policy = back_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(policy);
    back_->setVisible(visible);
}

void NavigationBar::setRightButton(const QString& title, bool enabled) {
    right_->setText(title);
    right_->setEnabled(enabled);
    right_->setAccessibleName(title);
    right_->setVisible(!title.isEmpty());
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), appearance_.backgroundColor);
    // The shadow is a single line of pixels along the bottom edge, at y = 55 for a height of 56. A
    // fully transparent colour, which is the default, skips it.
    if (appearance_.shadowColor.alpha() > 0) {
        painter.fillRect(QRect(0, height() - 1, width(), 1), appearance_.shadowColor);
    }
}

// Copies the stored appearance into the child widgets. It can be run again at will, since each
// call replaces the fonts, style sheets and icon set before.
void NavigationBar::restyle() {
    title_->setFont(appearance_.titleFont);
    title_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(appearance_.titleColor.name()));
    // The pressed and disabled colours are derived from the tint: darker(140) divides its
    // brightness by 1.4 and darker(250) by 2.5, so white (255) becomes about 182 when pressed and
    // 102 when disabled.
    const QString buttonStyle =
        QStringLiteral(
            "QPushButton { color: %1; background: transparent; border: none; }"
            "QPushButton:pressed { color: %2; }"
            "QPushButton:disabled { color: %3; }")
            .arg(appearance_.tintColor.name(), appearance_.tintColor.darker(140).name(),
                 appearance_.tintColor.darker(250).name());
    back_->setStyleSheet(buttonStyle);
    right_->setStyleSheet(buttonStyle);
    right_->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    // Without an image of its own the appearance falls back to the chevron. The icon size is the
    // SVG's default size, so the picture is shown at its natural scale.
    const ImageKeys backImage = appearance_.backIndicatorImage.value_or(ImageKeys::icChevronL);
    back_->setIcon(imageIcon(backImage));
    back_->setIconSize(imageSize(backImage));
}

}  // namespace trovix
