#pragma once

#include <QPixmap>

#include "UI/BaseController.h"

namespace trovix {

// A screen with the common background picture ("ic_common_bg") behind its content, filling it
// with the picture's proportions kept (centred, cropped at the edges).
class BackgroundController : public BaseController {
public:
    using BaseController::BaseController;

protected:
    void viewDidLoad() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;  // drawn again only when the size changes
};

}  // namespace trovix
