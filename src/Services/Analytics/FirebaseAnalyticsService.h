#pragma once

#include <memory>
#include <string>

#include "Platform/Analytics/IAnalyticsPlatform.h"
#include "Services/Analytics/IAnalyticsService.h"

namespace trovix {

// Turns what happens into named events and user properties and hands each straight to the
// analytics platform (here a local log that is never sent anywhere). Keeps no state.
class FirebaseAnalyticsService final : public IAnalyticsService {
public:
    // Names of the user properties, in declaration order; the text is the case name
    // ("seg_lenght" is spelled as the reports have always spelled it).
    enum class PropertyKeys {
        temp_seg,
        saved_seg,
        audio_rec,
        resolution,
        compression,
        frame_rate,
        seg_lenght,
        seg_loop,
        display_speed,
        display_coord,
        display_heading,
        display_time,
        units,
        screen_off,
        focus_lock,
    };

    explicit FirebaseAnalyticsService(std::shared_ptr<IAnalyticsPlatform> platform)
        : platform_(std::move(platform)) {}

    static std::string text(EventKeys key);
    static std::string text(EventAction action);
    static std::string text(PropertyKeys key);
    // The minutes past the hour of a segment length ("5" for 300 s, "0" for 3600 s).
    static std::string segmentLengthMinutes(double seconds);

    void logEvent(EventKeys key, EventAction action) override;
    void logSegmentDelete(bool isTemporary) override;
    void logOnboardingStep(int index) override;
    void setSettingsProperties(const RecordingConfiguration& configuration,
                               MeasureSystem measureSystem, bool isCameraFocusLocked) override;
    void setSegmentCounts(std::size_t temporary, std::size_t saved) override;

private:
    void setProperty(PropertyKeys key, const std::string& value);

    std::shared_ptr<IAnalyticsPlatform> platform_;
};

}  // namespace trovix
