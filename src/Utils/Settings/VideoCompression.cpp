#include "Utils/Settings/VideoCompression.h"

namespace trovix {

std::optional<VideoCompression> videoCompressionFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<VideoCompression>(raw);
}

double bitsPerPixelFactor(VideoCompression compression, VideoResolution resolution) {
    const bool small = resolution == VideoResolution::_480p;
    switch (compression) {
        case VideoCompression::low:
            return small ? 0.06 : 0.03;
        case VideoCompression::medium:
            return small ? 0.10 : 0.05;
        case VideoCompression::high:
            return small ? 0.16 : 0.08;
    }
    return 0;
}

std::string titleKey(VideoCompression compression) {
    switch (compression) {
        case VideoCompression::low:
            return "VideoQuality__Compression_Low";
        case VideoCompression::medium:
            return "VideoQuality__Compression_Medium";
        case VideoCompression::high:
            return "VideoQuality__Compression_High";
    }
    return {};
}

std::string caseName(VideoCompression compression) {
    switch (compression) {
        case VideoCompression::low:
            return "low";
        case VideoCompression::medium:
            return "medium";
        case VideoCompression::high:
            return "high";
    }
    return {};
}

}  // namespace trovix
