#pragma once

#include <optional>
#include <string>

// Every stored setting and user flag, declared once. Each row is
//   X(name, Name, Type, default, registration)
// `name` is both the accessor and the key's name after the "quillmoor.Trovix." prefix;
// `set##Name` is its setter; `default` may read the device-dependent `defaults`
// (RecordingDefaultValues) in scope where the table is expanded; `registration` says whether
// the default is registered with the store while the key holds nothing.
// The rows are in the order of the keys' ordinals; adding a setting is adding a row.

namespace trovix {
using OptionalText = std::optional<std::string>;
}  // namespace trovix

// Read by the recording settings.
#define TROVIX_RECORDING_DEFAULTS(X)                                                            \
    X(recordAudio, RecordAudio, bool, true, kRegistered)                                        \
    X(videoResolution, VideoResolution, VideoResolution, defaults.videoResolution, kRegistered) \
    X(videoCompression, VideoCompression, VideoCompression, defaults.videoCompression,          \
      kRegistered)                                                                              \
    X(videoFrameRate, VideoFrameRate, std::int64_t, defaults.frameRate, kRegistered)            \
    X(segmentLength, SegmentLength, double, defaults.segmentLength, kRegistered)                \
    X(segmentsInLoop, SegmentsInLoop, std::int64_t, defaults.segmentsInLoop, kRegistered)       \
    X(showSpeed, ShowSpeed, bool, true, kRegistered)                                            \
    X(showCoordinates, ShowCoordinates, bool, true, kRegistered)                                \
    X(showHeading, ShowHeading, bool, true, kRegistered)                                        \
    X(showTime, ShowTime, bool, true, kRegistered)                                              \
    X(showRecording, ShowRecording, bool, true, kRegistered)

// Read by the units provider.
#define TROVIX_UNITS_DEFAULTS(X) \
    X(measureSystem, MeasureSystem, MeasureSystem, MeasureSystem::unknown, kNotRegistered)

// Read by the user settings, the launch steps and the migrations.
#define TROVIX_USER_DEFAULTS(X)                                                             \
    X(isRecordTapHintShowed, IsRecordTapHintShowed, bool, false, kRegistered)               \
    X(appLaunches, AppLaunches, std::int64_t, std::int64_t{0}, kNotRegistered)              \
    X(isOnboardingShowed, IsOnboardingShowed, bool, false, kNotRegistered)                  \
    X(isCameraFocusLocked, IsCameraFocusLocked, bool, true, kNotRegistered)                 \
    X(isSettingsMigratedFromV1, IsSettingsMigratedFromV1, bool, false, kNotRegistered)      \
    X(appVersionAtPreviousLaunch, AppVersionAtPreviousLaunch, OptionalText, OptionalText(), \
      kNotRegistered)                                                                       \
    X(appVersionAtCurrentLaunch, AppVersionAtCurrentLaunch, OptionalText, OptionalText(),   \
      kNotRegistered)                                                                       \
    X(isPhoneAccessOn, IsPhoneAccessOn, bool, false, kNotRegistered)                        \
    X(phoneAccessPort, PhoneAccessPort, std::int64_t, std::int64_t{8080}, kNotRegistered)   \
    X(impactSensitivity, ImpactSensitivity, ImpactSensitivity, ImpactSensitivity::medium,   \
      kNotRegistered)                                                                       \
    X(isParkingModeOn, IsParkingModeOn, bool, true, kNotRegistered)                         \
    X(isParkingWhenStillOn, IsParkingWhenStillOn, bool, false, kNotRegistered)              \
    X(cardEndurance, CardEndurance, std::int64_t, std::int64_t{500}, kNotRegistered)        \
    X(documentsFolder, DocumentsFolder, OptionalText, OptionalText(), kNotRegistered)       \
    X(isStorageFallbackOn, IsStorageFallbackOn, bool, false, kNotRegistered)

#define TROVIX_ALL_DEFAULTS(X) \
    TROVIX_RECORDING_DEFAULTS(X) TROVIX_UNITS_DEFAULTS(X) TROVIX_USER_DEFAULTS(X)

// The interface side of a row: a pure virtual getter and setter.
#define TROVIX_DEFAULTS_ACCESSORS(name, Name, Type, defaultValue, registration) \
    virtual Type name() const = 0;                                              \
    virtual void set##Name(Type value) = 0;
