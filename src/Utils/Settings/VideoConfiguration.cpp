#include "Utils/Settings/VideoConfiguration.h"

#include <cmath>

#include "Platform/Fatal/Fatal.h"

namespace trovix {

std::int64_t VideoConfiguration::bitRate() const {
    const FrameSize size = frameSize(resolution);
    // In this order, in double precision: pixels, times 30, times the factor.
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    const double bits = pixels * 30.0 * bitsPerPixelFactor(compression, resolution);
    // 2^63 is the first double past the signed 64-bit range.
    if (!std::isfinite(bits) || bits >= 9223372036854775808.0 || bits < -9223372036854775808.0) {
        fatal("Video bit rate out of range");
    }
    return static_cast<std::int64_t>(bits);
}

}  // namespace trovix
