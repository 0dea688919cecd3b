/*
 * Answers whether onboarding is still due, from flags in the user settings, and reports through a
 * callback that runs before the call returns. When it is not due, the analytics properties are
 * brought up to date first, so they are set by the time the callback moves on.
 */
#include "Flow/LaunchScreen/LaunchFacade.h"

#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

void LaunchFacade::checkLaunchState(const std::function<void(LaunchState)>& completion) {
    // Users who come from the earlier release never see onboarding.
    if (settings_->isSettingsMigratedFromV1()) {
        // Stored before the flag is read, so migrated users take the same path below as those who
        // finished onboarding.
        settings_->setIsOnboardingShowed(true);
    }
    if (!settings_->isOnboardingShowed()) {
        completion(LaunchState::onboarding);
        return;
    }
    refreshAnalyticsProperties();
    completion(LaunchState::finished);
}

void LaunchFacade::refreshAnalyticsProperties() {
    const auto records = container_.resolve<IRecordsManager>();
    const auto recording = container_.resolve<IRecordingSettings>();
    const auto units = container_.resolve<IUnitsProvider>();
    const RecordingConfiguration configuration{recording->videoConfiguration(),
                                               recording->displayConfiguration()};
    analytics_->setSettingsProperties(configuration, units->measureSystem(),
                                      settings_->isCameraFocusLocked());
    // Temporary records are the first count and kept records the second.
    analytics_->setSegmentCounts(records->tempRecords().size(), records->records().size());
}

}  // namespace trovix
