#pragma once

#include <QPointer>
#include <vector>

#include "UI/BaseController.h"

class QStackedWidget;

namespace trovix {

class NavigationBar;

// A stack of screens under a navigation bar; the top one shows. Pushing slides the new
// screen in from the right; the back button pops the top screen.
class BaseNavigationController final : public BaseController {
public:
    explicit BaseNavigationController(QWidget* parent = nullptr);

    void push(BaseController* controller, bool animated);
    void pop(bool animated);
    BaseController* topController() const;
    std::vector<BaseController*> controllers() const;

    NavigationBar& navigationBar() const { return *bar_; }
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const;

private:
    void refreshBar();

    NavigationBar* bar_;
    QStackedWidget* stack_;
};

}  // namespace trovix
