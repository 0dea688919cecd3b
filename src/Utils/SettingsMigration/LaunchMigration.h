#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Core/DIContainer/ILaunchConfigurable.h"
#include "Core/Logging/ILogWriter.h"
#include "Utils/DefaultsStorage/IDefaultsStorage.h"

namespace trovix {

// Launch step: runs the settings migration at every launch (it finds nothing to do once the
// legacy archive is gone).
class LaunchMigration final : public ILaunchConfigurable {
public:
    LaunchMigration(std::shared_ptr<IDefaultsStorage> defaults, std::shared_ptr<ILogWriter> logger,
                    std::optional<std::filesystem::path> documentsDirectory);

    void configure(const LaunchOptions* options) override;

private:
    std::shared_ptr<IDefaultsStorage> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    std::optional<std::filesystem::path> documentsDirectory_;
};

}  // namespace trovix
