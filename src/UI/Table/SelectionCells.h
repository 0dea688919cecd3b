#pragma once

#include <QLabel>
#include <QWidget>

#include "UI/Table/TableCell.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

// A choice among several: its title and, when chosen, a checkmark.
class SingleLineSelectionCell final : public TableCell,
                                      public ConfigurableView<SingleLineSelectionModel> {
public:
    explicit SingleLineSelectionCell(QWidget* parent = nullptr);
    void configure(const SingleLineSelectionModel& model) override;

    QLabel* titleLabel;
    QLabel* stateImageView;
};

// A fact: its title on the left, the value on the right; not selectable.
class AboutInfoCell final : public TableCell, public ConfigurableView<AboutInfoModel> {
public:
    explicit AboutInfoCell(QWidget* parent = nullptr);
    void configure(const AboutInfoModel& model) override;

    QLabel* titleLabel;
    QLabel* infoLabel;
};

// A paragraph of text over the whole row, wrapped, the row as tall as it needs; not selectable.
class DescriptionMultilineCell final : public TableCell, public ConfigurableView<std::string> {
public:
    explicit DescriptionMultilineCell(QWidget* parent = nullptr);
    void configure(const std::string& text) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QLabel* descriptionLabel;
};

}  // namespace trovix
