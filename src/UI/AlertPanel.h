#pragma once

#include <QWidget>

#include "UI/Alerts.h"

namespace trovix {

// A modal panel over the whole of its parent: the screen behind is dimmed and takes no touch;
// the alert sits in the middle, an action sheet at the bottom. A button closes the panel, then
// runs its action's handler.
class AlertPanel final : public QWidget {
public:
    AlertPanel(QWidget* parent, const std::optional<QString>& title,
               const std::optional<QString>& message, AlertStyle style,
               std::vector<AlertActionModel> actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<AlertActionModel> actions_;
};

}  // namespace trovix
