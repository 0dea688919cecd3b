#pragma once

#include <QMainWindow>
#include <QPointer>

#include "UI/BaseController.h"

namespace trovix {

// The application's one window; it shows one root controller at a time. Full screen on a car
// screen (no window manager, or a screen no larger than 1280×800 either way up), else a
// resizable window.
class AppWindow final : public QMainWindow {
public:
    static constexpr QSize kMinimumSize{800, 480};
    static constexpr QSize kDesktopSize{1024, 600};

    AppWindow();

    void setRootController(BaseController* controller);  // the previous one is released
    BaseController* rootController() const { return root_; }
    void makeKeyAndVisible();

private:
    QPointer<BaseController> root_;
};

}  // namespace trovix
