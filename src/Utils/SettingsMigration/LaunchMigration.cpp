#include "Utils/SettingsMigration/LaunchMigration.h"

#include "Utils/SettingsMigration/SettingsMigration.h"

namespace trovix {

LaunchMigration::LaunchMigration(std::shared_ptr<IDefaultsStorage> defaults,
                                 std::shared_ptr<ILogWriter> logger,
                                 std::optional<std::filesystem::path> documentsDirectory)
    : defaults_(std::move(defaults)),
      logger_(std::move(logger)),
      documentsDirectory_(std::move(documentsDirectory)) {}

void LaunchMigration::configure(const LaunchOptions*) {
    SettingsMigration(defaults_, logger_, documentsDirectory_).migrateIfNeeded();
}

}  // namespace trovix
