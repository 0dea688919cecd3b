#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Media/IAssetWriter.h"
#include "Utils/Settings/RecordingDefaultValues.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// What this machine can record. The static values are the defaults of the recording settings.
class IDeviceConfig {
public:
    virtual ~IDeviceConfig() = default;

    // 720p on the older, slower models (see DeviceConfig), 1080p elsewhere; worked out once
    // per process from the machine's model.
    static VideoResolution defaultVideoResolution();
    static constexpr VideoCompression defaultVideoCompression = VideoCompression::high;
    static constexpr std::int64_t defaultSegmentsInLoop = SegmentsInLoopRange::fallback;
    static constexpr std::int64_t defaultFrameRate = FrameRateChoices::fallback;
    static constexpr double defaultSegmentLength = SegmentLengthRange::fallback;

    // The five defaults together, as the defaults storage takes them.
    static RecordingDefaultValues recordingDefaults();

    virtual VideoCodec supportedVideoCodec() const = 0;
    virtual const std::vector<VideoResolution>& supportedVideoResolutions() const = 0;
    virtual const std::vector<VideoCompression>& supportedVideoCompressions() const = 0;
    virtual std::vector<std::int64_t> supportedFrameRates(VideoResolution resolution) const = 0;
};

}  // namespace trovix
