#pragma once

#include <optional>
#include <string>

#include "Platform/Capture/CameraModes.h"
#include "Services/DeviceConfig/IDeviceConfig.h"

namespace trovix {

// Capabilities by machine model and by the encoders installed. Models are compared by name:
// the phone models of the first release stay as data, and the Linux boards join them where
// they share their limits. A machine without a hardware HEVC encoder records H.264 (software
// HEVC is not real time at 1080p on these boards) and is offered no 4K.
class DeviceConfig final : public IDeviceConfig {
public:
    // `device` is the machine's model name (see readDeviceModel); `hasRealTimeHevcEncoder`
    // whether the GStreamer registry holds a hardware HEVC encoder.
    // `cameraModes`, when known, keep out what the camera cannot give: a resolution larger
    // than its largest picture, a frame rate faster than it gives that resolution at.
    DeviceConfig(std::string device, bool hasRealTimeHevcEncoder,
                 std::optional<std::vector<CameraMode>> cameraModes = std::nullopt);

    const std::string& device() const { return device_; }

    VideoCodec supportedVideoCodec() const override;
    const std::vector<VideoResolution>& supportedVideoResolutions() const override;
    const std::vector<VideoCompression>& supportedVideoCompressions() const override;
    std::vector<std::int64_t> supportedFrameRates(VideoResolution resolution) const override;

    // Models whose default is 720p: the oldest phone model, and the Raspberry Pi boards before
    // the 4 (and the Zero 2, which shares the Pi 3's processor), whose encoder cannot keep
    // 1080p in real time. Boards match by the start of the name, which goes on with the
    // revision.
    static bool isLegacyModel(const std::string& model);
    static VideoResolution defaultVideoResolutionFor(const std::string& model);

private:
    // The fastest rate the camera gives a picture at least this large; absent when it gives
    // none that large. Without camera modes: any.
    std::optional<double> cameraRate(VideoResolution resolution) const;
    std::vector<std::int64_t> modelFrameRates(VideoResolution resolution) const;

    std::string device_;
    bool hasRealTimeHevcEncoder_;
    std::optional<std::vector<CameraMode>> cameraModes_;
    mutable std::optional<VideoCodec> codec_;
    mutable std::optional<std::vector<VideoResolution>> resolutions_;
};

}  // namespace trovix
