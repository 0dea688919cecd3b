#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Core/Logging/ILogWriter.h"
#include "Utils/DefaultsStorage/IDefaultsStorage.h"

namespace trovix {

struct PelluxSettings;

// Carries the earlier release's settings (a keyed archive ".Settings.archive" in the documents
// directory) over into the defaults storage once, then deletes the archive.
class SettingsMigration {
public:
    static constexpr const char* kArchiveFileName = ".Settings.archive";

    SettingsMigration(std::shared_ptr<IDefaultsStorage> defaults,
                      std::shared_ptr<ILogWriter> logger,
                      std::optional<std::filesystem::path> documentsDirectory);

    void migrateIfNeeded();

private:
    void apply(const PelluxSettings& settings);

    std::shared_ptr<IDefaultsStorage> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    std::optional<std::filesystem::path> documentsDirectory_;
};

}  // namespace trovix
