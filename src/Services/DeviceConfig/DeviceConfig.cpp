#include "Services/DeviceConfig/DeviceConfig.h"

#include <array>
#include <string_view>

#include "Platform/Device/DeviceModel.h"

namespace trovix {
namespace {

constexpr std::array<std::string_view, 5> kLegacyModelPrefixes = {
    "Raspberry Pi 3",
    "Raspberry Pi 2",
    "Raspberry Pi Model",
    "Raspberry Pi Zero",
    "Raspberry Pi Compute Module 3",
};

}  // namespace

bool DeviceConfig::isLegacyModel(const std::string& model) {
    for (const auto prefix : kLegacyModelPrefixes) {
        if (model.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

VideoResolution DeviceConfig::defaultVideoResolutionFor(const std::string& model) {
    return isLegacyModel(model) ? VideoResolution::_720p : VideoResolution::_1080p;
}

VideoResolution IDeviceConfig::defaultVideoResolution() {
    static const VideoResolution resolution =
        DeviceConfig::defaultVideoResolutionFor(readDeviceModel());
    return resolution;
}

RecordingDefaultValues IDeviceConfig::recordingDefaults() {
    RecordingDefaultValues defaults;
    defaults.videoResolution = defaultVideoResolution();
    defaults.videoCompression = defaultVideoCompression;
    defaults.frameRate = defaultFrameRate;
    defaults.segmentLength = defaultSegmentLength;
    defaults.segmentsInLoop = defaultSegmentsInLoop;
    return defaults;
}

}  // namespace trovix
