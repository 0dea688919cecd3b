#pragma once

#include <functional>

#include "UI/BaseController.h"

namespace trovix {

// The static screen between the process start and the main flow ("Launch" form).
class LaunchViewController final : public BaseController {
public:
    explicit LaunchViewController(QWidget* parent = nullptr);

    // Runs at the end of every appearance, not only the first.
    std::function<void()> onAppear;

protected:
    void viewDidAppear() override;
};

}  // namespace trovix
