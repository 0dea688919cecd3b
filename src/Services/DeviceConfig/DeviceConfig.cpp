#include "Services/DeviceConfig/DeviceConfig.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "Platform/Device/DeviceModel.h"

namespace trovix {
namespace {

constexpr std::array<std::string_view, 6> kH264Models = {"iPhone 5s", "iPhone SE (1st generation)",
                                                         "iPhone 6",  "iPhone 6 Plus",
                                                         "iPhone 6s", "iPhone 6s Plus"};
constexpr std::array<std::string_view, 3> kPhonesWithout1080p60 = {"iPhone 5s", "iPhone 6",
                                                                   "iPhone 6 Plus"};
constexpr std::array<std::string_view, 5> kLegacyBoardPrefixes = {
    "Raspberry Pi 3", "Raspberry Pi 2", "Raspberry Pi Model", "Raspberry Pi Zero",
    "Raspberry Pi Compute Module 3"};

template <std::size_t N>
bool isOneOf(const std::string& model, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), model) != names.end();
}

bool isLegacyBoard(const std::string& model) {
    return std::any_of(kLegacyBoardPrefixes.begin(), kLegacyBoardPrefixes.end(),
                       [&](std::string_view prefix) { return model.starts_with(prefix); });
}

}  // namespace

DeviceConfig::DeviceConfig(std::string device, bool hasRealTimeHevcEncoder,
                           std::optional<std::vector<CameraMode>> cameraModes)
    : device_(std::move(device)),
      hasRealTimeHevcEncoder_(hasRealTimeHevcEncoder),
      cameraModes_(std::move(cameraModes)) {}

std::optional<double> DeviceConfig::cameraRate(VideoResolution resolution) const {
    if (!cameraModes_) {
        return std::numeric_limits<double>::infinity();
    }
    const FrameSize size = frameSize(resolution);
    std::optional<double> fastest;
    for (const CameraMode& mode : *cameraModes_) {
        if (mode.width >= size.width && mode.height >= size.height) {
            fastest = std::max(fastest.value_or(0.0), mode.maxFrameRate);
        }
    }
    return fastest;
}

bool DeviceConfig::isLegacyModel(const std::string& model) {
    return model == "iPhone 5s" || isLegacyBoard(model);
}

VideoResolution DeviceConfig::defaultVideoResolutionFor(const std::string& model) {
    return isLegacyModel(model) ? VideoResolution::_720p : VideoResolution::_1080p;
}

VideoCodec DeviceConfig::supportedVideoCodec() const {
    if (!codec_) {
        codec_ = isOneOf(device_, kH264Models) || !hasRealTimeHevcEncoder_ ? VideoCodec::h264
                                                                           : VideoCodec::hevc;
    }
    return *codec_;
}

const std::vector<VideoResolution>& DeviceConfig::supportedVideoResolutions() const {
    if (!resolutions_) {
        std::vector<VideoResolution> byModel{VideoResolution::_480p, VideoResolution::_720p,
                                             VideoResolution::_1080p};
        if (supportedVideoCodec() == VideoCodec::hevc) {
            byModel.push_back(VideoResolution::_2160p);
        }
        resolutions_.emplace();
        for (VideoResolution resolution : byModel) {
            if (cameraRate(resolution)) {
                resolutions_->push_back(resolution);
            }
        }
        if (resolutions_->empty()) {
            resolutions_->push_back(VideoResolution::_480p);  // a smaller camera: scaled up
        }
    }
    return *resolutions_;
}

const std::vector<VideoCompression>& DeviceConfig::supportedVideoCompressions() const {
    static const std::vector<VideoCompression> all(kAllVideoCompressions.begin(),
                                                   kAllVideoCompressions.end());
    return all;
}

std::vector<std::int64_t> DeviceConfig::supportedFrameRates(VideoResolution resolution) const {
    auto rates = modelFrameRates(resolution);
    // A camera listing 29.97 gives "30".
    const double fastest = cameraRate(resolution).value_or(0.0) + 0.5;
    std::erase_if(rates, [&](std::int64_t rate) { return rate > fastest; });
    if (rates.empty()) {
        rates.push_back(modelFrameRates(resolution).front());  // the slowest: the camera repeats
    }
    return rates;
}

std::vector<std::int64_t> DeviceConfig::modelFrameRates(VideoResolution resolution) const {
    switch (resolution) {
        case VideoResolution::_480p:
        case VideoResolution::_720p:
            return {7, 15, 30, 60};
        case VideoResolution::_1080p:
            if (isOneOf(device_, kPhonesWithout1080p60) || isLegacyBoard(device_)) {
                return {7, 15, 30};
            }
            return {7, 15, 30, 60};
        case VideoResolution::_2160p:
            return {7, 15, 30};
    }
    return {};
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
