#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

#include "UI/Table/TableCell.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

// A legend entry: a coloured dot, a title and a size below it.
class TwoLinesBulletView final : public QWidget {
public:
    explicit TwoLinesBulletView(QWidget* parent = nullptr);
    void configure(const QString& title, const QString& subtitle, const QColor& color);

    QLabel* titleLabel;
    QLabel* subtitleLabel;
    QWidget* dotView;
};

// The storage bar: one coloured piece per share, 1-pixel separators between them.
class UsageProgressView final : public QWidget {
public:
    explicit UsageProgressView(QWidget* parent = nullptr);
    void setSegments(std::vector<std::pair<QColor, double>> segments);
    const std::vector<std::pair<QColor, double>>& segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<QColor, double>> segments_;
};

// How the documents' volume is used: its name and capacity, the bar and four legend entries.
class StorageStatisticsCell final : public TableCell,
                                    public ConfigurableView<StorageStatisticsModel> {
public:
    explicit StorageStatisticsCell(QWidget* parent = nullptr);
    void configure(const StorageStatisticsModel& model) override;

    QLabel* nameLabel;
    QLabel* capacityLabel;
    UsageProgressView* usageProgressView;
    TwoLinesBulletView* otherAppsBulletView;
    TwoLinesBulletView* trovixBulletView;
    TwoLinesBulletView* tmpVideosBulletView;
    TwoLinesBulletView* availableAppsBulletView;
};

}  // namespace trovix
