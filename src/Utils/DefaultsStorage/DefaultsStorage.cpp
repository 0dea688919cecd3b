#include "Utils/DefaultsStorage/DefaultsStorage.h"

#include <algorithm>

namespace trovix {
namespace {

constexpr std::array<std::string_view, DefaultsStorage::kKeyCount> kKeyNames = {
    "recordAudio",
    "videoResolution",
    "videoCompression",
    "videoFrameRate",
    "segmentLength",
    "segmentsInLoop",
    "showSpeed",
    "showCoordinates",
    "showHeading",
    "showTime",
    "showRecording",
    "measureSystem",
    "isRecordTapHintShowed",
    "appLaunches",
    "isOnboardingShowed",
    "isCameraFocusLocked",
    "isSettingsMigratedFromV1",
    "appVersionAtPreviousLaunch",
    "appVersionAtCurrentLaunch",
};

constexpr bool kRegistered = true;
constexpr bool kNotRegistered = false;

}  // namespace

const std::array<DefaultsStorage::Keys, DefaultsStorage::kKeyCount>& DefaultsStorage::allKeys() {
    static const auto keys = [] {
        std::array<Keys, kKeyCount> all{};
        for (std::size_t i = 0; i < kKeyCount; ++i) {
            all[i] = static_cast<Keys>(i);
        }
        return all;
    }();
    return keys;
}

std::string DefaultsStorage::keyText(Keys key) {
    return std::string(kKeyPrefix) + std::string(kKeyNames[static_cast<std::size_t>(key)]);
}

// Built in this order: the display and audio switches, the device-dependent recording values,
// then the user flags; the cleanup comes last so that it sees the registered defaults.
DefaultsStorage::DefaultsStorage(std::shared_ptr<IDefaultsDomain> domain,
                                 const RecordingDefaultValues& defaults)
    : domain_(std::move(domain)),
      recordAudio_(storage(Keys::recordAudio, true, kRegistered)),
      showSpeed_(storage(Keys::showSpeed, true, kRegistered)),
      showCoordinates_(storage(Keys::showCoordinates, true, kRegistered)),
      showHeading_(storage(Keys::showHeading, true, kRegistered)),
      showTime_(storage(Keys::showTime, true, kRegistered)),
      showRecording_(storage(Keys::showRecording, true, kRegistered)),
      videoResolution_(storage(Keys::videoResolution, defaults.videoResolution, kRegistered)),
      videoCompression_(storage(Keys::videoCompression, defaults.videoCompression, kRegistered)),
      videoFrameRate_(storage(Keys::videoFrameRate, defaults.frameRate, kRegistered)),
      segmentLength_(storage(Keys::segmentLength, defaults.segmentLength, kRegistered)),
      segmentsInLoop_(storage(Keys::segmentsInLoop, defaults.segmentsInLoop, kRegistered)),
      measureSystem_(storage(Keys::measureSystem, MeasureSystem::unknown, kNotRegistered)),
      isRecordTapHintShowed_(storage(Keys::isRecordTapHintShowed, false, kRegistered)),
      appLaunches_(storage(Keys::appLaunches, std::int64_t{0}, kNotRegistered)),
      isOnboardingShowed_(storage(Keys::isOnboardingShowed, false, kNotRegistered)),
      isCameraFocusLocked_(storage(Keys::isCameraFocusLocked, true, kNotRegistered)),
      isSettingsMigratedFromV1_(storage(Keys::isSettingsMigratedFromV1, false, kNotRegistered)),
      appVersionAtPreviousLaunch_(
          storage(Keys::appVersionAtPreviousLaunch, std::optional<std::string>(), kNotRegistered)),
      appVersionAtCurrentLaunch_(
          storage(Keys::appVersionAtCurrentLaunch, std::optional<std::string>(), kNotRegistered)) {
    removeObsoleteKeys();
}

void DefaultsStorage::removeObsoleteKeys() {
    const auto isCurrentKey = [](const std::string& key) {
        return std::any_of(allKeys().begin(), allKeys().end(),
                           [&](Keys known) { return keyText(known) == key; });
    };
    for (const auto& [key, value] : domain_->dictionaryRepresentation()) {
        if (!isCurrentKey(key) && key.starts_with(kKeyPrefix)) {
            domain_->removeObject(key);
        }
    }
}

}  // namespace trovix
