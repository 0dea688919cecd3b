#include "Utils/Settings/VideoResolution.h"

namespace trovix {

std::optional<VideoResolution> videoResolutionFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<VideoResolution>(raw);
}

FrameSize frameSize(VideoResolution resolution) {
    switch (resolution) {
        case VideoResolution::_480p:
            return {640, 480};
        case VideoResolution::_720p:
            return {1280, 720};
        case VideoResolution::_1080p:
            return {1920, 1080};
        case VideoResolution::_2160p:
            return {3840, 2160};
    }
    return {};
}

std::string title(VideoResolution resolution) {
    switch (resolution) {
        case VideoResolution::_480p:
            return "480p";
        case VideoResolution::_720p:
            return "720p HD";
        case VideoResolution::_1080p:
            return "1080p HD";
        case VideoResolution::_2160p:
            return "4K";
    }
    return {};
}

}  // namespace trovix
