/*
 * Shows a device's storage as a coloured bar above a legend of four bullets. The cell's configure
 * walks one list of categories, and each entry feeds both its bullet and its bar segment, which
 * keeps their colours in step. The bar stores the segments and works out their pixel widths anew
 * at every paint, so it follows a change of width without being configured again.
 */
#include "UI/Table/StorageStatisticsCell.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "UI/Table/UsageBarLayout.h"

namespace trovix {

namespace {

QColor greenAccent() {
    return namedColor(
        QString::fromUtf8("\xD1\x81"
                          "cGreenAccent"));
}

// Sets font and colour together for the labels of both the bullets and the cell. The colour goes
// into a style sheet and must be in a form accepted there.
QLabel* label(QWidget* parent, const QString& color, qreal size, const char* font) {
    auto* text = new QLabel(parent);
    text->setFont(appFont(QString::fromLatin1(font), size));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return text;
}

}  // namespace

TwoLinesBulletView::TwoLinesBulletView(QWidget* parent)
    : QWidget(parent),
      titleLabel(label(this, QStringLiteral("#FFFFFF"), 13, "SFProText-Regular")),
      subtitleLabel(
          label(this, namedColor(QStringLiteral("ccLightBlue")).name(), 13, "SFProText-Regular")),
      dotView(new QWidget(this)) {
    // A square of 10 with the corner radius of 5 set in configure makes a round dot.
    dotView->setFixedSize(10, 10);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // The dot is centred on the title's row, not on both lines; the subtitle sits under the title
    // in the second column.
    grid->addWidget(dotView, 0, 0, Qt::AlignVCenter);
    grid->addWidget(titleLabel, 0, 1);
    grid->addWidget(subtitleLabel, 1, 1);
    grid->setColumnStretch(1, 1);
}

void TwoLinesBulletView::configure(const QString& title, const QString& subtitle,
                                   const QColor& color) {
    titleLabel->setText(title);
    subtitleLabel->setText(subtitle);
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    dotView->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(color.name(QColor::HexArgb)));
    setAccessibleName(title + QStringLiteral(", ") + subtitle);
}

UsageProgressView::UsageProgressView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(16);
}

// Takes colours with their shares, to be drawn from left to right in the order given. Only a
// repaint is scheduled; the widths are computed there.
void UsageProgressView::setSegments(std::vector<std::pair<QColor, double>> segments) {
    segments_ = std::move(segments);
    update();
}

void UsageProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // A radius of 8 is half the fixed height of 16, so the ends are half circles. The clip is set
    // before any filling, so the square segments are cut to that shape.
    bar.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(bar);
    std::vector<double> shares;
    for (const auto& [color, share] : segments_) {
        shares.push_back(share);
    }
    // Widths are matched to segments by index, so there must be no more widths than segments. The
    // shares are copied out because the layout function takes plain numbers without colours.
    const auto widths = usageBarWidths(shares, width());
    const QColor separator = namedColor(QStringLiteral("ccStorageStatSeparator"));
    double x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        painter.fillRect(QRectF(x, 0, widths[i], height()), segments_[i].first);
        x += widths[i];
        // A separator one pixel wide follows each segment but the last and moves the next one
        // along. Widths of 100, 50 and 30 start at 0, 101 and 152 and end at 182, so the
        // separators take 2 pixels beyond the sum of the widths.
        if (i + 1 < widths.size()) {
            painter.fillRect(QRectF(x, 0, 1, height()), separator);
            x += 1;
        }
    }
}

StorageStatisticsCell::StorageStatisticsCell(QWidget* parent)
    : TableCell(parent),
      nameLabel(label(this, QStringLiteral("#FFFFFF"), 17, "SFProText-Bold")),
      capacityLabel(
          label(this, namedColor(QStringLiteral("ccLightBlue")).name(), 15, "SFProText-Regular")),
      usageProgressView(new UsageProgressView(this)),
      otherAppsBulletView(new TwoLinesBulletView(this)),
      trovixBulletView(new TwoLinesBulletView(this)),
      tmpVideosBulletView(new TwoLinesBulletView(this)),
      availableAppsBulletView(new TwoLinesBulletView(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    column->addWidget(nameLabel);
    column->addWidget(capacityLabel);
    column->addWidget(usageProgressView);
    // Made without a parent because the column already is the cell's layout; addLayout below takes
    // ownership of it.
    auto* legend = new QGridLayout();
    legend->setHorizontalSpacing(16);
    legend->setVerticalSpacing(10);
    legend->addWidget(otherAppsBulletView, 0, 0);
    legend->addWidget(trovixBulletView, 0, 1);
    legend->addWidget(tmpVideosBulletView, 1, 0);
    legend->addWidget(availableAppsBulletView, 1, 1);
    column->addLayout(legend);
    // Spare height collects under the legend instead of spreading the rows apart.
    column->addStretch(1);
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionShown(false);
}

void StorageStatisticsCell::configure(const StorageStatisticsModel& model) {
    nameLabel->setText(QString::fromStdString(model.deviceName));
    capacityLabel->setText(QString::fromStdString(model.deviceCapacity));
    const QColor blue = namedColor(QStringLiteral("ccBlue"));
    const QColor red = namedColor(QStringLiteral("ccRed"));
    // Starts from the separators' colour and raises its brightness by 30% (the blue part goes from
    // 88 to about 114), so free space can be told from the lines beside it.
    const QColor free = namedColor(QStringLiteral("ccStorageStatSeparator")).lighter(130);
    // The order here is the order of the segments in the bar. Each entry refers to the model's
    // data without copying it, so the list must not outlive this call.
    const struct {
        TwoLinesBulletView* view;
        const char* key;
        const UsedSpace& space;
        QColor color;
    } entries[] = {
        {otherAppsBulletView, "Settings__StorageStatistics_OtherApps", model.usedOtherApps, blue},
        {trovixBulletView, "Settings__StorageStatistics_TrovixApp", model.usedThisApp,
         greenAccent()},
        {tmpVideosBulletView, "Settings__StorageStatistics_TempVideos", model.usedTempVideosSize,
         red},
        {availableAppsBulletView, "Settings__StorageStatistics_Available", model.available, free},
    };
    std::vector<std::pair<QColor, double>> segments;
    for (const auto& entry : entries) {
        // Every bullet is filled, even for a share of zero, so the legend keeps its four entries
        // and a reused cell shows no old figures.
        entry.view->configure(localized(entry.key), QString::fromStdString(entry.space.size),
                              entry.color);
        // An empty share gets no segment, as it would otherwise add a separator with nothing
        // beside it. Shares of 40, 0, 10 and 50 give three segments and two separators.
        if (entry.space.percent > 0) {
            segments.emplace_back(entry.color, entry.space.percent);
        }
    }
    usageProgressView->setSegments(std::move(segments));
    setAccessibleName(nameLabel->text() + QStringLiteral(", ") + capacityLabel->text());
}

}  // namespace trovix
