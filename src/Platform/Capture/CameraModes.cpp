/*
 * Asks a V4L2 camera which frame sizes it offers and how fast each can run. The enumeration is
 * nested: pixel formats, then the sizes of each format, then the frame intervals of each size.
 * Results are merged by size, so the pixel format behind a rate is not reported.
 */
#include "Platform/Capture/CameraModes.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace trovix {

namespace {

// Repeats a request that a signal interrupted, so that an interruption isn't mistaken for the end
// of a list.
int control(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Returns 0 when the driver lists no usable interval.
double fastestRate(int fd, std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    double fastest = 0;
    v4l2_frmivalenum interval{};
    interval.pixel_format = format;
    interval.width = width;
    interval.height = height;
    for (interval.index = 0; control(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
         ++interval.index) {
        // Discrete intervals are listed one by one; a range gives its shortest as `min`.
        const v4l2_fract shortest =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        // A rate is the inverse of its interval: 1/30 s gives 30 and 1001/30000 s about 29.97. The
        // check avoids dividing by zero.
        if (shortest.numerator > 0) {
            fastest = std::max(fastest, static_cast<double>(shortest.denominator) /
                                            static_cast<double>(shortest.numerator));
        }
        // A range is described completely by its first entry, so there is nothing further to list.
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            break;
        }
    }
    return fastest;
}

}  // namespace

// Absent means unknown: the source isn't a V4L2 device, can't be opened or lists no sizes.
std::optional<std::vector<CameraMode>> probeCameraModes(const CameraSource& camera) {
    if (camera.kind != CameraSource::Kind::v4l2) {
        return std::nullopt;
    }
    const int fd = ::open(camera.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // The fastest rate of each size, over every pixel format.
    std::map<std::pair<int, int>, double> sizes;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Each list is walked by raising the index until the driver refuses it.
    for (format.index = 0; control(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; control(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
            // For a range of sizes only the largest is taken.
            const std::uint32_t width = discrete ? size.discrete.width : size.stepwise.max_width;
            const std::uint32_t height = discrete ? size.discrete.height : size.stepwise.max_height;
            // A new size starts at rate 0 and is kept even if no rate is found. If one format
            // gives 1920x1080 at 5 and another at 30, the entry ends at 30.
            double& rate = sizes[{static_cast<int>(width), static_cast<int>(height)}];
            rate = std::max(rate, fastestRate(fd, format.pixelformat, width, height));
            if (!discrete) {
                break;
            }
        }
    }
    ::close(fd);
    if (sizes.empty()) {
        return std::nullopt;
    }
    std::vector<CameraMode> modes;
    // The map's order puts the modes in rising width, then height.
    for (const auto& [size, rate] : sizes) {
        modes.push_back({size.first, size.second, rate});
    }
    return modes;
}

}  // namespace trovix
