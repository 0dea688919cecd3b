/*
 * Queries and sets camera controls through ioctl calls on a V4L2 device node. The public methods
 * choose a control id and pass it to exists or set. Those two open the node for a single call and
 * close it on return, so no descriptor is held between calls.
 */
#include "Platform/Capture/V4l2Controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace trovix {
namespace {

class Node {
public:
    explicit Node(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Node() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool V4l2Controls::exists(std::uint32_t control) const {
    Node node(node_);
    if (node.fd() < 0) {
        return false;
    }
    v4l2_queryctrl query{};
    query.id = control;
    // A control the driver knows but flags as disabled counts as missing.
    return ::ioctl(node.fd(), VIDIOC_QUERYCTRL, &query) == 0 &&
           (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}

bool V4l2Controls::set(std::uint32_t control, std::int32_t value) const {
    Node node(node_);
    if (node.fd() < 0) {
        return false;
    }
    v4l2_control setting{};
    setting.id = control;
    setting.value = value;
    return ::ioctl(node.fd(), VIDIOC_S_CTRL, &setting) == 0;
}

bool V4l2Controls::hasAutoFocusSwitch() const {
    return exists(V4L2_CID_FOCUS_AUTO);
}
bool V4l2Controls::hasFocusTrigger() const {
    return exists(V4L2_CID_AUTO_FOCUS_START);
}
bool V4l2Controls::hasAutoExposure() const {
    return exists(V4L2_CID_EXPOSURE_AUTO);
}
bool V4l2Controls::setAutoFocus(bool on) const {
    return set(V4L2_CID_FOCUS_AUTO, on ? 1 : 0);
}
bool V4l2Controls::triggerFocus() const {
    return set(V4L2_CID_AUTO_FOCUS_START, 1);
}
bool V4l2Controls::setContinuousAutoExposure() const {
    // This control is a menu, not a switch: 1 would select manual exposure, so a mode constant is
    // passed.
    return set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
}

}  // namespace trovix
