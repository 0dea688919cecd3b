#pragma once

#include <memory>

#include "Core/DIContainer/ILaunchConfigurable.h"
#include "Core/Environment/InfoDictionary.h"
#include "Utils/DefaultsStorage/IDefaultsStorage.h"

namespace trovix {

// Launch step: remembers the version of this launch and of the one before.
class AppVersionTracker final : public ILaunchConfigurable {
public:
    AppVersionTracker(std::shared_ptr<IDefaultsStorage> defaults,
                      std::shared_ptr<const InfoDictionary> infoDictionary);

    void configure(const LaunchOptions* options) override;

private:
    std::shared_ptr<IDefaultsStorage> defaults_;
    std::shared_ptr<const InfoDictionary> infoDictionary_;
};

}  // namespace trovix
