#pragma once

#include <cstdint>
#include <string>

namespace trovix {

// The lens and exposure controls of a V4L2 camera, where it has them. Each call opens the node,
// so a camera unplugged in between only makes the call fail (and report false).
class V4l2Controls {
public:
    explicit V4l2Controls(std::string node) : node_(std::move(node)) {}

    bool hasAutoFocusSwitch() const;  // focus_automatic_continuous
    bool hasFocusTrigger() const;     // a single auto-focus run
    bool hasAutoExposure() const;     // exposure_auto
    bool setAutoFocus(bool on) const;
    bool triggerFocus() const;
    // Aperture priority: the camera keeps adjusting exposure by itself.
    bool setContinuousAutoExposure() const;

private:
    bool exists(std::uint32_t control) const;
    bool set(std::uint32_t control, std::int32_t value) const;

    std::string node_;
};

}  // namespace trovix
