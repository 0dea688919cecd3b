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

}  // namespace trovix
