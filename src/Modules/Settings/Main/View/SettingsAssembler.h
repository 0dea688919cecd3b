/*
 * Declares the single entry point that creates a wired settings screen from the container's
 * services.
 */
#pragma once

#include <functional>
#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Modules/Settings/Main/MainSettingsOption.h"
#include "Modules/Settings/Main/Operator/MainSettingsOperator.h"

namespace trovix {

class SettingsViewController;

class SettingsAssembler {
public:
    // Returns a parentless widget that the caller takes over; the container is used only during
    // the call.
    static SettingsViewController* assemble(
        IObjectsContainer& container, std::shared_ptr<const IMainSettingsOperator> settingsOperator,
        std::function<void()> onClose, std::function<void(SettingsDetail)> onDetails,
        std::function<void()> onPermissionsHelp);
};

}  // namespace trovix
