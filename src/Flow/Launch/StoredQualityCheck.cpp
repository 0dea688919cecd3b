/*
 * Brings the stored video resolution and frame rate into line with what the device configuration
 * offers, writing a replacement back to the settings and logging it. The resolution is settled
 * first because the offered frame rates depend on it.
 */
#include "Flow/Launch/StoredQualityCheck.h"

#include <algorithm>

#include "Core/Logging/LogMacros.h"
#include "Modules/Settings/Options/SettingsSectionModel.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

void StoredQualityCheck::configure(const LaunchOptions*) {
    const auto settings = container_.resolve<IRecordingSettings>();
    const auto device = container_.resolve<IDeviceConfig>();
    const auto& resolutions = device->supportedVideoResolutions();
    const VideoResolution stored = settings->videoResolution();
    // An empty list leaves the stored resolution alone, and front() below relies on that.
    if (!resolutions.empty() &&
        std::find(resolutions.begin(), resolutions.end(), stored) == resolutions.end()) {
        // The list's first entry must be its smallest, as the loop can only raise it. With A < B <
        // C offered and a stored value between B and C, it goes from A to B and passes over C.
        VideoResolution replacement = resolutions.front();
        for (VideoResolution offered : resolutions) {
            if (offered < stored) {
                replacement = std::max(replacement, offered);
            }
        }
        settings->setVideoResolution(replacement);
        TROVIX_LOG_IN(logger_, LogLevel::warning, "configure(_:)",
                      "Stored video resolution " + title(stored) +
                          " cannot be given by this camera; using " + title(replacement));
    }
    const std::int64_t rate = settings->videoFrameRate();
    // Reads the resolution again, so a replacement made above counts here.
    const auto kept =
        correctedFrameRate(device->supportedFrameRates(settings->videoResolution()), rate);
    if (kept && *kept != rate) {
        settings->setVideoFrameRate(*kept);
        TROVIX_LOG_IN(logger_, LogLevel::warning, "configure(_:)",
                      "Stored frame rate " + std::to_string(rate) +
                          " cannot be given by this camera at this resolution; using " +
                          std::to_string(*kept));
    }
}

}  // namespace trovix
