#pragma once

#include <cstddef>
#include <string>

#include "Utils/Settings/MeasureSystem.h"
#include "Utils/Settings/RecordingConfiguration.h"

namespace trovix {

// Usage events and user properties. Fire and forget: nothing is returned or reported.
class IAnalyticsService {
public:
    // The subject of an event; the text is the case name.
    enum class EventKeys { review, rate, seg, record, onb, card };
    // What happened; the text is the case name.
    enum class EventAction {
        prompt,
        action,
        save,
        exportRecord,
        deleteRecord,
        start,
        show,
        protect,
        impact,
        mismatch,        // a segment read back from the card was not what was written
        storageRemoved,  // the card went away while recording
        storageFailed    // the card refused writes (read-only, I/O errors): recording stopped
    };

    virtual ~IAnalyticsService() = default;

    virtual void logEvent(EventKeys key, EventAction action) = 0;
    virtual void logSegmentDelete(bool isTemporary) = 0;
    virtual void logOnboardingStep(int index) = 0;
    virtual void setSettingsProperties(const RecordingConfiguration& configuration,
                                       MeasureSystem measureSystem, bool isCameraFocusLocked) = 0;
    virtual void setSegmentCounts(std::size_t temporary, std::size_t saved) = 0;
};

}  // namespace trovix
