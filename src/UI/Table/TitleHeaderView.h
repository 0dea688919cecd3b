#pragma once

#include <QLabel>

#include "UI/Table/TableCellModels.h"

namespace trovix {

// A section's title, set low in its header so that it sits just above the section's rows.
class TitleHeaderView final : public QWidget, public ConfigurableView<TitleHeaderModel> {
public:
    explicit TitleHeaderView(QWidget* parent = nullptr);

    void configure(const TitleHeaderModel& model) override;
    QLabel* textLabel() const { return label_; }

private:
    QLabel* label_;
};

}  // namespace trovix
