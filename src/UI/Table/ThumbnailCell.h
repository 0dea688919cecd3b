#pragma once

#include "UI/Table/TableCell.h"
#include "UI/Table/TableCellModels.h"
#include "ui_ThumbnailCell.h"

namespace trovix {

// A row led by a movie's first picture: made off the main thread the first time a movie is
// shown (a decode takes longer than a frame of the screen), then kept for the rows after.
class ThumbnailCell final : public TableCell, public ConfigurableView<ThumbnailModel> {
public:
    explicit ThumbnailCell(QWidget* parent = nullptr);

    void configure(const ThumbnailModel& model) override;
    // Whether the row shows its movie's picture yet (not the empty frame while it is made).
    bool showsPicture() const { return showsPicture_; }

    Ui::ThumbnailCell form;

private:
    void showPicture(const QString& movie, const QImage& picture);

    QString movie_;
    bool showsPicture_ = false;
};

}  // namespace trovix
