#pragma once

#include <memory>
#include <mutex>

#include "Core/Logging/ILogWriter.h"
#include "Utils/DefaultsStorage/IRecordingSettingsDefaults.h"
#include "Utils/RecordingSettings/CachedSetting.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// Caches each value after its first read and writes changes through to the defaults storage.
// Writes made to the storage directly after a value was read are not seen until restart.
class RecordingSettings final : public IRecordingSettings {
public:
    RecordingSettings(std::shared_ptr<IRecordingSettingsDefaults> defaults,
                      std::shared_ptr<ILogWriter> logger);

    bool recordAudio() const override;
    bool showSpeed() const override;
    bool showCoordinates() const override;
    bool showHeading() const override;
    bool showTime() const override;
    bool showRecording() const override;
    VideoResolution videoResolution() const override;
    VideoCompression videoCompression() const override;
    std::int64_t videoFrameRate() const override;
    double segmentLength() const override;
    std::int64_t segmentsInLoop() const override;

    void setRecordAudio(bool value) override;
    void setShowSpeed(bool value) override;
    void setShowCoordinates(bool value) override;
    void setShowHeading(bool value) override;
    void setShowTime(bool value) override;
    void setShowRecording(bool value) override;
    void setVideoResolution(VideoResolution value) override;
    void setVideoCompression(VideoCompression value) override;
    void setVideoFrameRate(std::int64_t value) override;
    void setSegmentLength(double value) override;
    void setSegmentsInLoop(std::int64_t value) override;

    VideoConfiguration videoConfiguration() const override;
    DisplayConfiguration displayConfiguration() const override;

private:
    std::shared_ptr<IRecordingSettingsDefaults> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    mutable std::mutex loadMutex_;  // only first reads and writes take it
    CachedSetting<bool> recordAudio_;
    CachedSetting<bool> showSpeed_;
    CachedSetting<bool> showCoordinates_;
    CachedSetting<bool> showHeading_;
    CachedSetting<bool> showTime_;
    CachedSetting<bool> showRecording_;
    CachedSetting<VideoResolution> videoResolution_;
    CachedSetting<VideoCompression> videoCompression_;
    CachedSetting<std::int64_t> videoFrameRate_;
    CachedSetting<double> segmentLength_;
    CachedSetting<std::int64_t> segmentsInLoop_;
};

}  // namespace trovix
