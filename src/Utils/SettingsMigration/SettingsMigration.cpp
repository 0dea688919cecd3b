#include "Utils/SettingsMigration/SettingsMigration.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "Core/Logging/LogMacros.h"
#include "Utils/KeyedArchive/KeyedUnarchiver.h"
#include "Utils/SettingsMigration/PelluxSettings.h"

namespace trovix {
namespace {

constexpr const char* kOperation = "migrateIfNeeded()";

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// The archive's "data" root must be a non-empty dictionary holding the settings object.
std::optional<PelluxSettings> decodeLegacySettings(const std::vector<std::uint8_t>& bytes) {
    const auto root = KeyedUnarchiver::decodeTopObject(bytes, "data");
    const auto* dictionary = root ? root->as<KeyedValue::Dictionary>() : nullptr;
    if (dictionary == nullptr || dictionary->empty()) {
        return std::nullopt;
    }
    const auto entry = dictionary->find("kDSPelluxSettings");
    if (entry == dictionary->end()) {
        return std::nullopt;
    }
    return PelluxSettings::decode(entry->second);
}

}  // namespace

SettingsMigration::SettingsMigration(std::shared_ptr<IDefaultsStorage> defaults,
                                     std::shared_ptr<ILogWriter> logger,
                                     std::optional<std::filesystem::path> documentsDirectory)
    : defaults_(std::move(defaults)),
      logger_(std::move(logger)),
      documentsDirectory_(std::move(documentsDirectory)) {}

void SettingsMigration::migrateIfNeeded() {
    if (!documentsDirectory_ || documentsDirectory_->empty()) {
        TROVIX_LOG_IN(logger_, LogLevel::info, kOperation, "Skiping settings migration");
        return;
    }
    const auto archive = *documentsDirectory_ / kArchiveFileName;
    const auto bytes = readWholeFile(archive);
    if (!bytes) {
        TROVIX_LOG_IN(logger_, LogLevel::info, kOperation, "Skiping settings migration");
        return;
    }
    if (const auto settings = decodeLegacySettings(*bytes)) {
        apply(*settings);
        defaults_->setIsSettingsMigratedFromV1(true);
        TROVIX_LOG_IN(logger_, LogLevel::info, kOperation, "Settings migrated");
    } else {
        TROVIX_LOG_IN(logger_, LogLevel::info, kOperation, "Failed to decode saved settings");
    }
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
}

void SettingsMigration::apply(const PelluxSettings& settings) {
    defaults_->setRecordAudio(settings.recordAudio);
    defaults_->setShowSpeed(settings.shouldDisplaySpeed);
    defaults_->setShowCoordinates(settings.shouldDisplayCoordinates);
    defaults_->setShowHeading(settings.shouldDisplayHeading);
    defaults_->setShowTime(settings.shouldDisplayTime);
    if (settings.units) {
        defaults_->setMeasureSystem(*settings.units);
    }
    if (settings.resolution) {
        defaults_->setVideoResolution(*settings.resolution);
    }
    if (settings.compression) {
        defaults_->setVideoCompression(*settings.compression);
    }
    if (settings.frameRate) {
        defaults_->setVideoFrameRate(*settings.frameRate);
    }
    if (settings.segmentLength) {
        defaults_->setSegmentLength(*settings.segmentLength);
    }
    if (settings.segmentsLoop) {
        defaults_->setSegmentsInLoop(*settings.segmentsLoop);
    }
}

}  // namespace trovix
