#include "Flow/Main/MainCoordinatorFactory.h"

#include "Flow/Launch/LocationChoice.h"
#include "Flow/Main/PlaceholderFlowCoordinator.h"
#include "Flow/Records/RecordsCoordinator.h"
#include "Modules/Main/Recorder/View/RecorderViewAssembler.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "UI/Localized.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {
BaseController* MainCoordinatorFactory::makeRecorder(RecorderCallbacks callbacks) {
    return RecorderViewAssembler::assemble(
        {options_.sources, makeLocationManager(options_.gps, mainQueue_), options_.renderer},
        container_, logger_, mainQueue_,
        // No system settings page on a car computer: the alerts' "Settings" opens our own.
        RecorderPresenter::Callbacks{std::move(callbacks.onVideos), callbacks.onSettings,
                                     std::move(callbacks.onRecorded), callbacks.onSettings,
                                     nullptr},
        options_.recordAtStart);
}

std::shared_ptr<BaseCoordinator> MainCoordinatorFactory::makeRecords(
    BaseNavigationController* navigation) {
    return std::make_shared<RecordsCoordinator>(
        navigation, std::make_shared<RecordsCoordinatorFactory>(), container_);
}

std::shared_ptr<BaseCoordinator> MainCoordinatorFactory::makeSettings(
    BaseNavigationController* navigation, std::shared_ptr<IAnalyticsService>) {
    auto settings = container_.resolve<IRecordingSettings>();
    return std::make_shared<PlaceholderFlowCoordinator>(
        navigation, localized("Settings__Title"), [settings] {
            const auto video = settings->videoConfiguration();
            const FrameSize size = frameSize(video.resolution);
            return QStringLiteral("%1: %2×%3, %4 fps\n%5: %6 s\n%7: %8\n%9: %10")
                .arg(localized("VideoQuality__Title"))
                .arg(size.width)
                .arg(size.height)
                .arg(video.frameRate)
                .arg(localized("Settings__VideoSection_SegmentLength"))
                .arg(video.segmentLength)
                .arg(localized("Settings__VideoSection_SegmentsLoop"))
                .arg(settings->segmentsInLoop())
                .arg(localized("Settings__VideoSection_Audio"))
                .arg(video.isAudioEnabled ? QStringLiteral("on") : QStringLiteral("off"));
        });
}

}  // namespace trovix
