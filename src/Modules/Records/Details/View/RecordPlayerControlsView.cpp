#include "Modules/Records/Details/View/RecordPlayerControlsView.h"

#include <QPainter>
#include <QPainterPath>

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

}  // namespace

RecordPlayerControlsView::RecordPlayerControlsView(QWidget* parent) : QWidget(parent) {
    form.setupUi(this);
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
    form.previousButton->setIcon(imageIcon(ImageKeys::icPrevious));
    form.previousButton->setAccessibleName(QStringLiteral("Previous recording"));
    form.nextButton->setIcon(imageIcon(ImageKeys::icNext));
    form.nextButton->setAccessibleName(QStringLiteral("Next recording"));
    for (QPushButton* button : {form.previousButton, form.playButton, form.nextButton}) {
        button->setFlat(true);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 8px; }"
                           "QPushButton:pressed { background: rgba(255, 255, 255, 40); }"
                           "QPushButton:disabled { background: transparent; }"));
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
                                                           {form.saveButton, "Action__Save"}};
    for (const auto& [button, key] : titled) {
        button->setText(localized(key));
        button->setAccessibleName(button->text());
        button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
        button->setStyleSheet(buttonStyle);
    }
    connect(form.playButton, &QPushButton::clicked, this, [this] { playPauseTapped(); });
    connect(form.saveButton, &QPushButton::clicked, this, [this] { saveTapped(); });
    connect(form.previousButton, &QPushButton::clicked, this, [this] {
        if (auto target = delegate.lock()) {
            target->didTapPrevious();
        }
    });
    connect(form.nextButton, &QPushButton::clicked, this, [this] {
        if (auto target = delegate.lock()) {
            target->didTapNext();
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
    form.previousButton->setEnabled(number > 1);
    form.nextButton->setEnabled(number < count);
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
