#pragma once

#include "Core/DIContainer/ILaunchConfigurable.h"
#include "Core/DIContainer/IObjectsContainer.h"

namespace trovix {

// Launch step (the last one): counts this launch in the user settings.
class LaunchCounter final : public ILaunchConfigurable {
public:
    explicit LaunchCounter(const IObjectsContainer& container) : container_(container) {}

    void configure(const LaunchOptions* options) override;

private:
    const IObjectsContainer& container_;
};

}  // namespace trovix
