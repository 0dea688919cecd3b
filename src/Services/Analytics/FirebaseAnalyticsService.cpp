/*
 * Builds event names and user-property strings from enum values and passes them to the analytics
 * platform. Event names join a key's text and an action's text with an underscore, while settings
 * and segment counts are turned into strings and go out through setProperty. The three text
 * overloads are the single source of the reported names, so changing an entry there changes what
 * every caller reports. Nothing is remembered between calls: values are sent again even when they
 * have not changed.
 */
#include "Services/Analytics/FirebaseAnalyticsService.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "Platform/Fatal/Fatal.h"

namespace trovix {
namespace {

std::string onOff(bool value) {
    return value ? "on" : "off";
}

}  // namespace

// The enumerator's numeric value is the array index, so the names must stay in the enum's
// declaration order; inserting an enumerator without its name here would shift the later ones.
std::string FirebaseAnalyticsService::text(EventKeys key) {
    static const std::array<const char*, 6> names = {"review", "rate", "seg",
                                                     "record", "onb",  "card"};
    return names[static_cast<std::size_t>(key)];
}

std::string FirebaseAnalyticsService::text(EventAction action) {
    static const std::array<const char*, 12> names = {
        "prompt", "action",  "save",   "export",   "delete",         "start",
        "show",   "protect", "impact", "mismatch", "storageRemoved", "storageFailed"};
    return names[static_cast<std::size_t>(action)];
}

// Position in PropertyKeys picks the name: temp_seg is 0 and focus_lock is 14, the last of the 15
// entries.
std::string FirebaseAnalyticsService::text(PropertyKeys key) {
    static const std::array<const char*, 15> names = {
        "temp_seg",        "saved_seg",    "audio_rec", "resolution",    "compression",
        "frame_rate",      "seg_lenght",   "seg_loop",  "display_speed", "display_coord",
        "display_heading", "display_time", "units",     "screen_off",    "focus_lock"};
    return names[static_cast<std::size_t>(key)];
}

std::string FirebaseAnalyticsService::segmentLengthMinutes(double seconds) {
    // Stored lengths are small whole numbers; a hand-edited value out of range must not stop
    // the recorder at launch, so it reports 0 instead.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) {
        return "0";
    }
    // The range check has to come first: a 64-bit integer ends near 9.22e18, and converting a
    // double beyond that, or a NaN, is undefined behaviour.
    const auto whole = static_cast<std::int64_t>(seconds);  // truncated toward zero
    // Whole hours drop out: 5400 s is 90 minutes and gives "30", while 59 s gives "0".
    return std::to_string((whole / 60) % 60);
}

void FirebaseAnalyticsService::logEvent(EventKeys key, EventAction action) {
    platform_->logEvent(text(key) + "_" + text(action), {});
}

// The kind of segment travels as a parameter, so both kinds share one event name.
void FirebaseAnalyticsService::logSegmentDelete(bool isTemporary) {
    platform_->logEvent(text(EventKeys::seg) + "_" + text(EventAction::deleteRecord),
                        {{"segment", isTemporary ? "temporary" : "saved"}});
}

// The index counts from zero but the reported step from one, so index 0 is logged as step 1.
void FirebaseAnalyticsService::logOnboardingStep(int index) {
    platform_->logEvent(
        text(EventKeys::onb) + std::to_string(index + 1) + "_" + text(EventAction::show), {});
}

void FirebaseAnalyticsService::setSettingsProperties(const RecordingConfiguration& configuration,
                                                     MeasureSystem measureSystem,
                                                     bool isCameraFocusLocked) {
    std::string units;
    // Settled before anything is sent, so an unknown system stops the program with no property
    // set.
    switch (measureSystem) {
        case MeasureSystem::metric:
            units = "metric";
            break;
        case MeasureSystem::US:
            units = "english";
            break;
        case MeasureSystem::unknown:
            fatal("No reachable");
    }
    const auto& video = configuration.video;
    const auto& display = configuration.display;
    // The two segment counts are absent because setSegmentCounts reports them separately.
    const std::vector<std::pair<PropertyKeys, std::string>> properties = {
        {PropertyKeys::audio_rec, onOff(video.isAudioEnabled)},
        {PropertyKeys::resolution, title(video.resolution)},
        {PropertyKeys::compression, caseName(video.compression)},
        {PropertyKeys::frame_rate, std::to_string(video.frameRate)},
        {PropertyKeys::seg_lenght, segmentLengthMinutes(video.segmentLength)},
        {PropertyKeys::seg_loop, std::to_string(video.segmentsInLoop)},
        {PropertyKeys::display_speed, onOff(display.showSpeed)},
        {PropertyKeys::display_coord, onOff(display.showCoordinates)},
        {PropertyKeys::display_heading, onOff(display.showHeading)},
        {PropertyKeys::display_time, onOff(display.showTime)},
        {PropertyKeys::screen_off, onOff(display.showRecording)},
        {PropertyKeys::units, units},
        {PropertyKeys::focus_lock, onOff(isCameraFocusLocked)},
    };
    for (const auto& [key, value] : properties) {
        setProperty(key, value);
    }
}

void FirebaseAnalyticsService::setSegmentCounts(std::size_t temporary, std::size_t saved) {
    setProperty(PropertyKeys::temp_seg, std::to_string(temporary));
    setProperty(PropertyKeys::saved_seg, std::to_string(saved));
}

// The platform call takes the value first and the name second, the reverse of this method's
// parameters.
void FirebaseAnalyticsService::setProperty(PropertyKeys key, const std::string& value) {
    platform_->setUserProperty(value, text(key));
}

}  // namespace trovix
