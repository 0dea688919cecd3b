#pragma once

#include <string>

#include "Services/DeviceConfig/IDeviceConfig.h"

namespace trovix {

class DeviceConfig final : public IDeviceConfig {
public:
    // `device` is the machine's model name (see readDeviceModel).
    explicit DeviceConfig(std::string device) : device_(std::move(device)) {}

    const std::string& device() const { return device_; }

    // Boards whose encoder cannot keep 1080p in real time default to 720p: the Raspberry Pi
    // models before the 4 (and the Zero 2, which shares the Pi 3's processor). Matched by the
    // start of the model name, which goes on with the board revision.
    static bool isLegacyModel(const std::string& model);
    static VideoResolution defaultVideoResolutionFor(const std::string& model);

private:
    std::string device_;
};

}  // namespace trovix
