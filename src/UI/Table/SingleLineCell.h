#pragma once

#include "UI/Table/TableCell.h"
#include "UI/Table/TableCellModels.h"
#include "ui_SingleLineCell.h"

namespace trovix {

// A row of one line: an optional icon, the title, a subtitle on the right and, for rows that
// lead further, a disclosure arrow.
class SingleLineCell final : public TableCell, public ConfigurableView<SingleLineModel> {
public:
    explicit SingleLineCell(QWidget* parent = nullptr);

    void configure(const SingleLineModel& model) override;

    Ui::SingleLineCell form;
};

}  // namespace trovix
