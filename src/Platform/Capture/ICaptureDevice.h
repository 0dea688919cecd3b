/*
 * Abstract camera controls: a caller reads the formats and capabilities, then selects a format,
 * frame-rate limits, HDR, focus and exposure, with support queries to consult before the matching
 * setters.
 */
#pragma once

#include <memory>
#include <vector>

#include "Platform/Capture/CaptureTypes.h"

namespace trovix {

// A camera's configurable side. Changes are made between lockForConfiguration and
// unlockForConfiguration, on the camera session's queue.
class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;

    virtual CameraPosition position() const = 0;
    // The result needs checking, because the setters below count on the lock being held.
    virtual bool lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;

    virtual const std::vector<CaptureFormat>& formats() const = 0;
    // Indexes count into formats(), so a valid one is below that list's size.
    virtual std::size_t activeFormatIndex() const = 0;
    virtual void setActiveFormatIndex(std::size_t index) = 0;
    // Durations are the inverse of rates: the maximum sets the lowest frame rate and the minimum
    // the highest, so 1/30 s in both holds 30 frames a second.
    virtual void setActiveVideoMaxFrameDuration(FrameDuration duration) = 0;
    virtual void setActiveVideoMinFrameDuration(FrameDuration duration) = 0;

    virtual bool isVideoHDRSupported() const = 0;
    virtual void setAutomaticallyAdjustsVideoHDREnabled(bool enabled) = 0;
    virtual void setVideoHDREnabled(bool enabled) = 0;

    enum class FocusMode { locked, autoFocus, continuousAutoFocus };
    enum class ExposureMode { locked, autoExpose, continuousAutoExposure };
    virtual bool isFocusPointOfInterestSupported() const = 0;
    virtual void setFocusPointOfInterest(Point point) = 0;
    virtual bool isFocusModeSupported(FocusMode mode) const = 0;
    virtual void setFocusMode(FocusMode mode) = 0;
    virtual bool isExposurePointOfInterestSupported() const = 0;
    virtual void setExposurePointOfInterest(Point point) = 0;
    virtual bool isExposureModeSupported(ExposureMode mode) const = 0;
    virtual void setExposureMode(ExposureMode mode) = 0;
};

}  // namespace trovix
