#pragma once

#include <cstdint>

#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

class IRecordingSettingsDefaults {
public:
    virtual ~IRecordingSettingsDefaults() = default;

    virtual bool recordAudio() const = 0;
    virtual void setRecordAudio(bool value) = 0;
    virtual bool showSpeed() const = 0;
    virtual void setShowSpeed(bool value) = 0;
    virtual bool showCoordinates() const = 0;
    virtual void setShowCoordinates(bool value) = 0;
    virtual bool showHeading() const = 0;
    virtual void setShowHeading(bool value) = 0;
    virtual bool showTime() const = 0;
    virtual void setShowTime(bool value) = 0;
    virtual bool showRecording() const = 0;
    virtual void setShowRecording(bool value) = 0;
    virtual VideoResolution videoResolution() const = 0;
    virtual void setVideoResolution(VideoResolution value) = 0;
    virtual VideoCompression videoCompression() const = 0;
    virtual void setVideoCompression(VideoCompression value) = 0;
    virtual std::int64_t videoFrameRate() const = 0;
    virtual void setVideoFrameRate(std::int64_t value) = 0;
    virtual double segmentLength() const = 0;
    virtual void setSegmentLength(double value) = 0;
    virtual std::int64_t segmentsInLoop() const = 0;
    virtual void setSegmentsInLoop(std::int64_t value) = 0;
};

}  // namespace trovix
