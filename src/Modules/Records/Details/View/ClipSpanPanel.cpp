/*
 * Lets the user choose how many seconds of an incident's clip lie before and after its moment,
 * have it remade with them, and export it. The panel makes nothing itself: a press hands the
 * slider values to the remake action, and its answer becomes the status text. The new clip is
 * noticed by polling the file's write time. The span last made decides whether the make button is
 * live, and the wait for a new file holds export back.
 */
#include "Modules/Records/Details/View/ClipSpanPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "Services/Incidents/Incident.h"
#include "UI/Localized.h"

namespace trovix {
namespace {

constexpr int kWatchMilliseconds = 500;

QString secondsText(int seconds) {
    return localized("RecordDetails__ClipSeconds").arg(seconds);
}

}  // namespace

ClipSpanPanel::ClipSpanPanel(int before, int after, std::filesystem::path clip, Actions actions,
                             QWidget* parent)
    : QWidget(parent),
      before_(new QSlider(Qt::Horizontal, this)),
      after_(new QSlider(Qt::Horizontal, this)),
      beforeValue_(new QLabel(this)),
      afterValue_(new QLabel(this)),
      make_(new QPushButton(localized("RecordDetails__MakeClip"), this)),
      export_(new QPushButton(localized("RecordDetails__ExportClip"), this)),
      status_(new QLabel(this)),
      clipWatch_(new QTimer(this)),
      clip_(std::move(clip)),
      actions_(std::move(actions)),
      madeBefore_(before),
      madeAfter_(after) {
    setObjectName(QStringLiteral("clipSpanPanel"));
    // A plain QWidget subclass paints no style sheet background without this attribute, and the
    // white text would lie straight on the picture.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#clipSpanPanel { background: rgba(0, 0, 0, 170); border-radius: 8px; }"
        "QLabel { color: #FFFFFF; background: transparent; }"
        "QPushButton { color: #FFFFFF; background: transparent; border: 1px solid #FFFFFF;"
        " border-radius: 6px; padding: 0 12px; }"
        "QPushButton:disabled { color: #8A8F99; border-color: #8A8F99; }"));
    setAccessibleName(localized("RecordDetails__ClipSpan"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setHorizontalSpacing(10);
    auto* title = new QLabel(localized("RecordDetails__ClipSpan"), this);
    layout->addWidget(title, 0, 0, 1, 3);
    const struct {
        QSlider* slider;
        QLabel* value;
        const char* label;
        const char* name;
        int seconds;
    } rows[] = {
        {before_, beforeValue_, "RecordDetails__ClipBefore", "RecordDetails__ClipBefore_Name",
         before},
        {after_, afterValue_, "RecordDetails__ClipAfter", "RecordDetails__ClipAfter_Name", after},
    };
    // Row 0 holds the title and the sliders take rows 1 and 2, so the loop leaves row at 3: the
    // buttons go there and the status below them in row 4.
    int row = 1;
    for (const auto& line : rows) {
        auto* label = new QLabel(localized(line.label), this);
        // The range comes before the value: a QSlider starts with 0 to 99 and would clamp a value
        // outside that.
        line.slider->setRange(Incident::kShortestSpanSeconds, Incident::kLongestSpanSeconds);
        line.slider->setSingleStep(1);
        line.slider->setPageStep(5);
        line.slider->setValue(line.seconds);
        line.slider->setMinimumHeight(48);
        line.slider->setMinimumWidth(180);
        line.slider->setAccessibleName(localized(line.name));
        line.value->setMinimumWidth(56);
        line.value->setText(secondsText(line.seconds));
        label->setBuddy(line.slider);
        layout->addWidget(label, row, 0);
        layout->addWidget(line.slider, row, 1);
        layout->addWidget(line.value, row, 2);
        // Connected only after setValue, so filling in the starting span does not run spanChanged.
        connect(line.slider, &QSlider::valueChanged, this, [this] { spanChanged(); });
        ++row;
    }
    for (QPushButton* button : {make_, export_}) {
        button->setMinimumHeight(48);
        button->setAccessibleName(button->text());
    }
    make_->setEnabled(false);
    layout->addWidget(make_, row, 0, 1, 2);
    layout->addWidget(export_, row, 2);
    status_->setWordWrap(true);
    status_->hide();
    layout->addWidget(status_, row + 1, 0, 1, 3);
    connect(make_, &QPushButton::clicked, this, [this] { makeClip(); });
    connect(export_, &QPushButton::clicked, this, [this] {
        // The action may be left out; calling an empty std::function would throw.
        if (actions_.exportClip) {
            actions_.exportClip();
        }
    });
    connect(clipWatch_, &QTimer::timeout, this, [this] { refreshExport(); });
    clipWatch_->start(kWatchMilliseconds);
    refreshExport();
}

// A failed remake outranks the rest. The test for both sides comes before the single ones, because
// with both flags true the first single test would match too and speak of one side only.
QString ClipSpanPanel::outcomeText(const ClipSpanChange& change) {
    if (!change.remade) {
        return localized("RecordDetails__ClipNotMade");
    }
    if (change.shortBefore && change.shortAfter) {
        return localized("RecordDetails__ClipGoneBoth");
    }
    if (change.shortBefore) {
        return localized("RecordDetails__ClipGoneBefore");
    }
    if (change.shortAfter) {
        return localized("RecordDetails__ClipGoneAfter");
    }
    return localized("RecordDetails__ClipBeingMade");
}

void ClipSpanPanel::spanChanged() {
    beforeValue_->setText(secondsText(before_->value()));
    afterValue_->setText(secondsText(after_->value()));
    // With 10 and 5 made, moving to 12 and 5 enables the button, and moving back to 10 disables it
    // again.
    make_->setEnabled(before_->value() != madeBefore_ || after_->value() != madeAfter_);
}

void ClipSpanPanel::makeClip() {
    if (!actions_.remake) {
        return;
    }
    // Read before the remake runs: read afterwards, a clip already replaced would pass for the old
    // one, and export would wait for a further change.
    const auto replaced = clipTime();
    const ClipSpanChange change = actions_.remake(before_->value(), after_->value());
    status_->setText(outcomeText(change));
    status_->setAccessibleName(status_->text());
    status_->show();
    // After a failure the made span stays as it was, so the button stays enabled for another try.
    if (change.remade) {
        madeBefore_ = before_->value();
        madeAfter_ = after_->value();
        awaitedOver_ = replaced;
        saysWhatIsGone_ = change.shortBefore || change.shortAfter;
    }
    spanChanged();
    refreshExport();
}

// The error_code overload does not throw: a missing file, or one whose time cannot be read, gives
// an empty result.
std::optional<std::filesystem::file_time_type> ClipSpanPanel::clipTime() const {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(clip_, error);
    return error ? std::nullopt : std::optional(time);
}

void ClipSpanPanel::refreshExport() {
    const auto now = clipTime();
    // The outer optional says that a wait is on; the inner one holds the old time, or nothing if
    // there was no clip. With an old clip from 10:00, a file still at 10:00 keeps the wait going
    // and one from 10:01 ends it; with no old clip, the first readable time ends it.
    if (awaitedOver_ && now && now != *awaitedOver_) {
        awaitedOver_.reset();    // the clip with the new span replaced the old one
        if (!saysWhatIsGone_) {  // that still holds for the clip made
            status_->setText(localized("RecordDetails__ClipMade"));
            status_->setAccessibleName(status_->text());
        }
    }
    export_->setEnabled(now.has_value() && !awaitedOver_);
}

}  // namespace trovix
