#include "Platform/Capture/CaptureFormatChoice.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace trovix {

namespace {

// Raw pictures need no decoding; of them NV12 is what the compositor reads.
int rawPreference(const CaptureFormat& format) {
    if (format.description.starts_with("image/jpeg")) {
        return 0;
    }
    if (format.description.find(" NV12 ") != std::string::npos) {
        return 3;
    }
    if (format.description.find(" YUY2 ") != std::string::npos) {
        return 2;
    }
    return 1;
}

}  // namespace

std::size_t chooseCaptureFormat(const std::vector<CaptureFormat>& formats, FrameSize size,
                                double frameRate) {
    const auto better = [&](std::size_t a, std::size_t b) {
        const CaptureFormat& x = formats[a];
        const CaptureFormat& y = formats[b];
        const bool xExact = x.width == size.width && x.height == size.height;
        const bool yExact = y.width == size.width && y.height == size.height;
        const bool xLarge = x.width >= size.width && x.height >= size.height;
        const bool yLarge = y.width >= size.width && y.height >= size.height;
        const bool xRate = x.maxFrameRate() + 0.01 >= frameRate;
        const bool yRate = y.maxFrameRate() + 0.01 >= frameRate;
        // The size first (no scaling, else scaling down), then the rate, then raw over MJPEG
        // (USB-2 cameras give 1080p raw only at 5-10 fps, 30 fps only as MJPEG).
        if (xExact != yExact) {
            return xExact;
        }
        if (xLarge != yLarge) {
            return xLarge;
        }
        if (!xLarge && x.width * x.height != y.width * y.height) {
            return x.width * x.height > y.width * y.height;  // nothing large enough: the largest
        }
        if (xRate != yRate) {
            return xRate;
        }
        if (!xRate && x.maxFrameRate() != y.maxFrameRate()) {
            return x.maxFrameRate() > y.maxFrameRate();
        }
        if (rawPreference(x) != rawPreference(y)) {
            return rawPreference(x) > rawPreference(y);
        }
        if (!xExact && xLarge) {
            return x.width * x.height < y.width * y.height;  // the least to scale away
        }
        return x.width * x.height > y.width * y.height;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < formats.size(); ++i) {
        if (better(i, best)) {
            best = i;
        }
    }
    return best;
}

std::optional<std::pair<int, int>> captureFrameRate(const CaptureFormat& format,
                                                    std::pair<int, int> asked) {
    const auto value = [](std::pair<int, int> rate) {
        return static_cast<double>(rate.first) / std::max(1, rate.second);
    };
    const double wanted = value(asked);
    if (!format.listedFrameRates.empty()) {
        std::optional<std::pair<int, int>> nearestAbove;
        std::pair<int, int> fastest = format.listedFrameRates.front();
        for (const auto& rate : format.listedFrameRates) {
            if (value(rate) + 0.01 >= wanted &&
                (!nearestAbove || value(rate) < value(*nearestAbove))) {
                nearestAbove = rate;
            }
            if (value(rate) > value(fastest)) {
                fastest = rate;
            }
        }
        return nearestAbove.value_or(fastest);
    }
    if (format.frameRateRanges.empty() || format.maxFrameRate() + 0.01 < wanted) {
        return std::nullopt;
    }
    const double slowest = format.frameRateRanges.front().minFrameRate;
    if (wanted + 0.01 < slowest) {
        return std::pair<int, int>{static_cast<int>(std::ceil(slowest - 0.01)), 1};
    }
    return asked;
}

}  // namespace trovix
