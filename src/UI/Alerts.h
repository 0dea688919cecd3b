#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace trovix {

enum class AlertActionStyle { defaultStyle, cancel, destructive };
enum class AlertStyle { alert, actionSheet };

struct AlertActionModel {
    QString title;
    AlertActionStyle style = AlertActionStyle::defaultStyle;
    std::function<void()> handler;
};

// Implemented by screens: an alert or action sheet inside the window, sized for touch.
class IAlertSupportable {
public:
    virtual ~IAlertSupportable() = default;
    virtual void showAlert(const std::optional<QString>& title,
                           const std::optional<QString>& message, AlertStyle style,
                           std::vector<AlertActionModel> actions) = 0;
};

}  // namespace trovix
