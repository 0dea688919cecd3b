#include "Modules/Records/Details/View/RecordPlayerControlsView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "Utils/Formatting/MinutesAndSeconds.h"

namespace trovix {

namespace {

QString timeText(int seconds) {
    return QString::fromStdString(minutesAndSecondsText(seconds));
}

// A step's glyph, dimmed like its word when the step leads nowhere (the style would leave a
// white glyph white).
QIcon stepIcon(ImageKeys key) {
    QIcon icon = imageIcon(key);
    for (const qreal scale : {1.0, 2.0}) {
        const QPixmap normal = imagePixmap(key, scale);
        QPixmap dimmed(normal.size());
        dimmed.setDevicePixelRatio(normal.devicePixelRatio());
        dimmed.fill(Qt::transparent);
        QPainter painter(&dimmed);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, normal);
        painter.end();
        icon.addPixmap(dimmed, QIcon::Disabled);
    }
    return icon;
}

}  // namespace

RecordPlayerControlsView::RecordPlayerControlsView(QWidget* parent)
    : QWidget(parent), actionsRow_(new QHBoxLayout()) {
    form.setupUi(this);
    actionsRow_->setSpacing(form.buttonsRow->spacing());
    actionsRow_->addStretch();
    form.column->addLayout(actionsRow_);
    setObjectName(QStringLiteral("controlsView"));
    auto* slider = form.timelineSlider;
    slider->setRange(0, 0);
    slider->setValue(0);
    slider->setThumbImage(ImageKeys::icTimelineThumb);
    slider->setTracking(true);
    slider->setAccessibleName(QStringLiteral("Timeline"));
    const QString labelStyle = QStringLiteral("color: #FFFFFF; background: transparent;");
    for (QLabel* label : {form.leftTimelineLabel, form.rightTimelineLabel}) {
        label->setText(timeText(0));
        label->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
        label->setStyleSheet(labelStyle);
    }
    form.positionLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
    form.positionLabel->setStyleSheet(labelStyle);
    form.positionLabel->setAccessibleName(QStringLiteral("Place in the list"));
    form.leftTimelineLabel->setAccessibleName(QStringLiteral("Elapsed"));
    form.rightTimelineLabel->setAccessibleName(QStringLiteral("Remaining"));
    setPlaying(false);
    // The steps say which way they go in time: the lists run newest first, so "next" would
    // lead back in time. Earlier on the left, as time runs along the timeline above.
    form.earlierButton->setIcon(stepIcon(ImageKeys::icPrevious));
    form.earlierButton->setText(localized("RecordDetails__Earlier"));
    form.earlierButton->setAccessibleName(localized("RecordDetails__EarlierSegment"));
    form.laterButton->setIcon(stepIcon(ImageKeys::icNext));
    form.laterButton->setText(localized("RecordDetails__Later"));
    form.laterButton->setAccessibleName(localized("RecordDetails__LaterSegment"));
    form.laterButton->setLayoutDirection(Qt::RightToLeft);  // the arrow after the word
    for (QPushButton* button : {form.earlierButton, form.laterButton}) {
        button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    }
    for (QPushButton* button : {form.earlierButton, form.playButton, form.laterButton}) {
        button->setFlat(true);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: #FFFFFF; border: none; border-radius: 8px;"
                           " padding: 0 8px; }"
                           "QPushButton:pressed { background: rgba(255, 255, 255, 40); }"
                           "QPushButton:disabled { color: %1; background: transparent; }")
                .arg(namedColor(QStringLiteral("ccGrayLight(Blue)")).name()));
    }
    const QString buttonStyle =
        QStringLiteral(
            "QPushButton { color: #FFFFFF; background: transparent; border: 1px solid %1;"
            " border-radius: 8px; padding: 0 16px; }"
            "QPushButton:pressed { background: %2; }"
            "QPushButton:disabled { color: %3; border-color: %3; }")
            .arg(namedColor(QStringLiteral("ccGray(Blue)")).name(),
                 namedColor(QStringLiteral("ccCellSelection")).name(QColor::HexArgb),
                 namedColor(QStringLiteral("ccGrayLight(Blue)")).name());
    const std::pair<QPushButton*, const char*> titled[] = {{form.exportButton, "Action__Export"},
                                                           {form.deleteButton, "Action__Delete"},
                                                           {form.saveButton, "Action__Save"}};
    for (const auto& [button, key] : titled) {
        button->setText(localized(key));
        button->setAccessibleName(button->text());
        button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
        button->setStyleSheet(buttonStyle);
    }
    // Saved reads as a state, not as a button greyed out: green, the colour of what is kept.
    form.saveButton->setStyleSheet(
        buttonStyle +
        QStringLiteral("QPushButton[saved=\"true\"]:disabled { color: %1; border-color: %1; }")
            .arg(namedColor(QString::fromUtf8("\xD1\x81"
                                              "cGreenAccent"))
                     .name()));
    connect(form.playButton, &QPushButton::clicked, this, [this] { playPauseTapped(); });
    connect(form.saveButton, &QPushButton::clicked, this, [this] { saveTapped(); });
    connect(form.earlierButton, &QPushButton::clicked, this, [this] {
        if (auto target = delegate.lock()) {
            target->didTapEarlier();
        }
    });
    connect(form.laterButton, &QPushButton::clicked, this, [this] {
        if (auto target = delegate.lock()) {
            target->didTapLater();
        }
    });
    connect(form.deleteButton, &QPushButton::clicked, this, [this] {
        if (auto target = delegate.lock()) {
            target->didTapDelete();
        }
    });
    connect(form.exportButton, &QPushButton::clicked, this, [this] { exportTapped(); });
    connect(slider, &QSlider::sliderMoved, this,
            [this](int value) { timelineValueChanged(value); });
    connect(slider, &QSlider::sliderReleased, this, [this] { timelineValueChangesFinished(); });
}

void RecordPlayerControlsView::setPlaying(bool playing) {
    const ImageKeys image = playing ? ImageKeys::icPause : ImageKeys::icPlay;
    form.playButton->setIcon(imageIcon(image));
    form.playButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void RecordPlayerControlsView::setPosition(std::size_t number, std::size_t count) {
    form.positionLabel->setText(localized("RecordDetails__Position")
                                    .arg(static_cast<qulonglong>(number))
                                    .arg(static_cast<qulonglong>(count)));
    form.positionLabel->setVisible(count > 1);
}

void RecordPlayerControlsView::setSteps(bool earlier, bool later) {
    form.earlierButton->setEnabled(earlier);
    form.laterButton->setEnabled(later);
}

void RecordPlayerControlsView::setSaved(bool saved) {
    auto* button = form.saveButton;
    button->setEnabled(!saved);
    button->setText(localized(saved ? "RecordDetails__Saved" : "Action__Save"));
    button->setAccessibleName(button->text());
    button->setProperty("saved", saved);
    // The style's selector reads the property only when the style is applied again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

int RecordPlayerControlsView::singleRowWidth() const {
    const QWidget* row[] = {form.exportButton, form.deleteButton, form.earlierButton,
                            form.playButton,   form.laterButton,  form.positionLabel,
                            form.saveButton};
    int width = 0;
    for (const QWidget* widget : row) {
        width += std::max(widget->sizeHint().width(), widget->minimumWidth());
    }
    const QMargins margins = form.column->contentsMargins();
    // Nine items (the two spaces between the groups too), eight gaps.
    return width + 8 * form.buttonsRow->spacing() + margins.left() + margins.right();
}

void RecordPlayerControlsView::fitWidth(int width) {
    const bool twoRows = width < singleRowWidth();
    if (twoRows == twoRows_) {
        return;
    }
    twoRows_ = twoRows;
    QWidget* leading[] = {form.exportButton, form.deleteButton};
    QWidget* trailing[] = {form.positionLabel, form.saveButton};
    QHBoxLayout* from = twoRows ? form.buttonsRow : actionsRow_;
    QHBoxLayout* to = twoRows ? actionsRow_ : form.buttonsRow;
    for (QWidget* widget : leading) {
        from->removeWidget(widget);
    }
    for (QWidget* widget : trailing) {
        from->removeWidget(widget);
    }
    to->insertWidget(0, leading[0]);
    to->insertWidget(1, leading[1]);
    for (QWidget* widget : trailing) {
        to->addWidget(widget);
    }
    updateGeometry();
}

void RecordPlayerControlsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth(width());
}

void RecordPlayerControlsView::refreshTimelineLabels() {
    // The thumb's position: while a finger drags, the value follows it only afterwards.
    const auto* slider = form.timelineSlider;
    form.leftTimelineLabel->setText(timeText(slider->sliderPosition()));
    form.rightTimelineLabel->setText(QStringLiteral("-") +
                                     timeText(slider->maximum() - slider->sliderPosition()));
}

void RecordPlayerControlsView::playPauseTapped() {
    if (auto target = delegate.lock()) {
        target->didTapPlayPause();
    }
}

void RecordPlayerControlsView::saveTapped() {
    if (auto target = delegate.lock()) {
        target->didTapSave();
    }
}

void RecordPlayerControlsView::exportTapped() {
    if (auto target = delegate.lock()) {
        target->didTapExport();
    }
}

void RecordPlayerControlsView::timelineValueChanged(int value) {
    if (auto target = delegate.lock()) {
        target->didChangeTimeline(value);
    }
    refreshTimelineLabels();
}

void RecordPlayerControlsView::timelineValueChangesFinished() {
    if (auto target = delegate.lock()) {
        target->didFinishTimelineChange();
    }
}

void RecordPlayerControlsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(panel, namedColor(QStringLiteral("ccPlayerControlsBg")));
}

}  // namespace trovix
