/*
 * Serves recording settings from per-value caches placed in front of the defaults storage. A first
 * read loads the stored value, replaces an unusable number with its fallback and keeps the result,
 * while a write updates the cache and then the storage. The two configuration methods assemble
 * their structures from the same getters.
 */
#include "Utils/RecordingSettings/RecordingSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <type_traits>

#include "Core/Logging/LogMacros.h"
#include "Utils/Settings/RecordingSettingRanges.h"

namespace trovix {

namespace {

// A stored value outside its range (a hand-edited or damaged file) would make the loop keep
// nothing, never trim, or write segments too short to play.
template <typename T>
std::optional<T> replacementFor(std::string_view key, const T& value) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (key == "videoFrameRate" && !FrameRateChoices::accepts(value)) {
            return FrameRateChoices::fallback;
        }
        if (key == "segmentsInLoop" && !SegmentsInLoopRange::accepts(value)) {
            return SegmentsInLoopRange::fallback;
        }
    } else if constexpr (std::is_same_v<T, double>) {
        if (key == "segmentLength" && !SegmentLengthRange::accepts(value)) {
            return SegmentLengthRange::fallback;
        }
    }
    return std::nullopt;
}

template <typename T>
std::string describe(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

// Runs inside a cache load with loadMutex_ held, so it must not call this class's getters or
// setters: the mutex is not recursive. The warning therefore appears at load time, not on each
// read.
template <typename T>
T RecordingSettings::checked(std::string_view key, T stored) const {
    // Decided at compile time, so the text conversion below is not instantiated for enumerations.
    if constexpr (!std::is_arithmetic_v<T>) {
        return stored;  // enumerations: an ordinal out of range already reads as the default
    } else if (const auto replacement = replacementFor(key, stored)) {
        TROVIX_LOG_IN(logger_, LogLevel::warning, "checked(_:)",
                      "Stored " + std::string(key) + " " + describe(stored) +
                          " cannot be used; using " + describe(*replacement));
        return *replacement;
    }
    return stored;
}

// Loads nothing yet. The defaults pointer must not be null, since getters and setters call through
// it unchecked.
RecordingSettings::RecordingSettings(std::shared_ptr<IRecordingSettingsDefaults> defaults,
                                     std::shared_ptr<ILogWriter> logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

// Each value: read through its cache, loading from the defaults storage once; write to the
// cache, then through to the storage.
#define TROVIX_RECORDING_SETTING(name, Name, Type, defaultValue, registration)                 \
    Type RecordingSettings::name() const {                                                     \
        return name##_.read(loadMutex_, [this] { return checked(#name, defaults_->name()); }); \
    }                                                                                          \
    void RecordingSettings::set##Name(Type value) {                                            \
        name##_.write(loadMutex_, value);                                                      \
        defaults_->set##Name(value);                                                           \
    }
// Each table entry needs a cache member named after it with a trailing underscore. Stored values
// are checked on load; a value passed to a setter is kept as given.
TROVIX_RECORDING_DEFAULTS(TROVIX_RECORDING_SETTING)

#undef TROVIX_RECORDING_SETTING

VideoConfiguration RecordingSettings::videoConfiguration() const {
    // Fields are read one after another, not under a common lock, so a write in between can show
    // up in later fields only.
    VideoConfiguration configuration;
    configuration.isAudioEnabled = recordAudio();
    configuration.resolution = videoResolution();
    configuration.compression = videoCompression();
    configuration.frameRate = videoFrameRate();
    configuration.segmentLength = segmentLength();
    configuration.segmentsInLoop = segmentsInLoop();
    return configuration;
}

// Once the five switches are loaded, this takes no lock, which suits a call for every frame.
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
