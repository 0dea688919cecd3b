#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {

RecordingSettings::RecordingSettings(std::shared_ptr<IRecordingSettingsDefaults> defaults,
                                     std::shared_ptr<ILogWriter> logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

// Each value: read through its cache, loading from the defaults storage once; write to the
// cache, then through to the storage.
#define TROVIX_RECORDING_SETTING(name, Name, Type, defaultValue, registration) \
    Type RecordingSettings::name() const {                                     \
        return name##_.read(loadMutex_, [this] { return defaults_->name(); }); \
    }                                                                          \
    void RecordingSettings::set##Name(Type value) {                            \
        name##_.write(loadMutex_, value);                                      \
        defaults_->set##Name(value);                                           \
    }
TROVIX_RECORDING_DEFAULTS(TROVIX_RECORDING_SETTING)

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
