#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {

RecordingSettings::RecordingSettings(std::shared_ptr<IRecordingSettingsDefaults> defaults,
                                     std::shared_ptr<ILogWriter> logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

// Each value: read through its cache, loading from the defaults storage once; write to the
// cache, then through to the storage.
#define TROVIX_RECORDING_SETTING(Type, getter, setter)                             \
    Type RecordingSettings::getter() const {                                       \
        return getter##_.read(loadMutex_, [this] { return defaults_->getter(); }); \
    }                                                                              \
    void RecordingSettings::setter(Type value) {                                   \
        getter##_.write(loadMutex_, value);                                        \
        defaults_->setter(value);                                                  \
    }

TROVIX_RECORDING_SETTING(bool, recordAudio, setRecordAudio)
TROVIX_RECORDING_SETTING(bool, showSpeed, setShowSpeed)
TROVIX_RECORDING_SETTING(bool, showCoordinates, setShowCoordinates)
TROVIX_RECORDING_SETTING(bool, showHeading, setShowHeading)
TROVIX_RECORDING_SETTING(bool, showTime, setShowTime)
TROVIX_RECORDING_SETTING(bool, showRecording, setShowRecording)
TROVIX_RECORDING_SETTING(VideoResolution, videoResolution, setVideoResolution)
TROVIX_RECORDING_SETTING(VideoCompression, videoCompression, setVideoCompression)
TROVIX_RECORDING_SETTING(std::int64_t, videoFrameRate, setVideoFrameRate)
TROVIX_RECORDING_SETTING(double, segmentLength, setSegmentLength)
TROVIX_RECORDING_SETTING(std::int64_t, segmentsInLoop, setSegmentsInLoop)

#undef TROVIX_RECORDING_SETTING

VideoConfiguration RecordingSettings::videoConfiguration() const {
    VideoConfiguration configuration;
    configuration.isAudioEnabled = recordAudio();
    configuration.resolution = videoResolution();
    configuration.compression = videoCompression();
    configuration.frameRate = videoFrameRate();
    configuration.segmentLength = segmentLength();
    configuration.segmentsInLoop = segmentsInLoop();
    return configuration;
}

DisplayConfiguration RecordingSettings::displayConfiguration() const {
    DisplayConfiguration configuration;
    configuration.showSpeed = showSpeed();
    configuration.showCoordinates = showCoordinates();
    configuration.showHeading = showHeading();
    configuration.showTime = showTime();
    configuration.showRecording = showRecording();
    return configuration;
}

}  // namespace trovix
