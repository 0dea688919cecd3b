#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Engine/PhoneAccessService.h"
#include "Modules/Settings/About/AboutOperator.h"
#include "Modules/Settings/Main/MainSettingsOption.h"
#include "Modules/Settings/Options/SettingsSectionModel.h"
#include "Platform/Desktop/IDesktopLauncher.h"
#include "Platform/Storage/RemovableDrives.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/SupportMail/SupportMail.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "UI/BaseNavigationCoordinator.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"
#include "Utils/Settings/RecordingSettingRanges.h"
#include "Utils/UserSettings/IUserSettings.h"

class QLocale;

namespace trovix {

// The locale's name in its own language, as the support mail gives it ("Deutsch
// (Deutschland)"); empty for the C locale.
std::string localeDisplayName(const QLocale& locale);

using ResolutionModel = SettingsSectionModel<VideoResolution>;
using FrameRateModel = SettingsSectionModel<std::int64_t>;
using CompressionModel = SettingsSectionModel<VideoCompression>;

// What the phone access screen shows and does.
struct PhoneAccessModel {
    std::function<PhoneAccessService::Status()> status;
    std::function<void(bool)> setOn;
    std::function<void()> forgetPairedPhones;
    std::function<void()> openPairing;
    std::function<void()> closePairing;
};

class ISettingsCoordinatorFactory {
public:
    virtual ~ISettingsCoordinatorFactory() = default;
    virtual BaseController* makeVideoQuality(std::shared_ptr<ResolutionModel> resolution,
                                             std::shared_ptr<FrameRateModel> frameRate,
                                             std::shared_ptr<CompressionModel> compression) = 0;
    virtual BaseController* makeSegmentLength(double current,
                                              std::function<void(double)> onSelection) = 0;
    virtual BaseController* makeSegmentsLoop(std::int64_t current,
                                             std::function<void(std::int64_t)> onSelection) = 0;
    virtual BaseController* makeUnits(MeasureSystem current,
                                      std::function<void(MeasureSystem)> onSelection) = 0;
    virtual BaseController* makeImpactSensitivity(
        ImpactSensitivity current, std::function<void(ImpactSensitivity)> onSelection) = 0;
    virtual BaseController* makeParkingMode(bool current,
                                            std::function<void(bool)> onSelection) = 0;
    virtual BaseController* makeParkingWhenStill(bool current,
                                                 std::function<void(bool)> onSelection) = 0;
    virtual BaseController* makeAbout(std::shared_ptr<const IAboutOperator> aboutOperator,
                                      std::function<void(AboutOption)> onSelection) = 0;
    // The full writes the memory card is rated for.
    virtual BaseController* makeCardEndurance(std::int64_t current,
                                              std::function<void(std::int64_t)> onSelection) = 0;
    // Where the videos go: "" for the internal folder, else a drive's folder, named by `title`.
    virtual BaseController* makeStorageLocation(
        std::vector<std::string> folders, std::string current,
        std::function<std::string(const std::string&)> title,
        std::function<void(std::string)> onSelection) {
        (void)folders, (void)current, (void)title, (void)onSelection;
        return nullptr;
    }
    // Waiting for a missing card (false), or recording to the internal folder (true).
    virtual BaseController* makeStorageFallback(bool current,
                                                std::function<void(bool)> onSelection) {
        (void)current, (void)onSelection;
        return nullptr;
    }
    virtual BaseController* makePhoneAccess(PhoneAccessModel model) = 0;
    virtual BaseController* makeFleetUpload(std::vector<AboutInfoModel> rows) = 0;
};

// The option screens: one table each, a checkmark on the current choice.
class SettingsCoordinatorFactory final : public ISettingsCoordinatorFactory {
public:
    BaseController* makeVideoQuality(std::shared_ptr<ResolutionModel> resolution,
                                     std::shared_ptr<FrameRateModel> frameRate,
                                     std::shared_ptr<CompressionModel> compression) override;
    BaseController* makeSegmentLength(double current,
                                      std::function<void(double)> onSelection) override;
    BaseController* makeSegmentsLoop(std::int64_t current,
                                     std::function<void(std::int64_t)> onSelection) override;
    BaseController* makeUnits(MeasureSystem current,
                              std::function<void(MeasureSystem)> onSelection) override;
    BaseController* makeImpactSensitivity(
        ImpactSensitivity current, std::function<void(ImpactSensitivity)> onSelection) override;
    BaseController* makeParkingMode(bool current, std::function<void(bool)> onSelection) override;
    BaseController* makeParkingWhenStill(bool current,
                                         std::function<void(bool)> onSelection) override;
    BaseController* makeAbout(std::shared_ptr<const IAboutOperator> aboutOperator,
                              std::function<void(AboutOption)> onSelection) override;
    BaseController* makeCardEndurance(std::int64_t current,
                                      std::function<void(std::int64_t)> onSelection) override;
    // An unknown card's, then the ratings cards are sold with (high endurance, industrial).
    static constexpr std::int64_t kCardEndurances[] = {500, 1000, 3000, 10000, 30000};
    // Off or on; where a phone opens the page and the code it pairs with (or why the page
    // cannot be served); forgetting the paired phones.
    BaseController* makeStorageLocation(std::vector<std::string> folders, std::string current,
                                        std::function<std::string(const std::string&)> title,
                                        std::function<void(std::string)> onSelection) override;
    BaseController* makeStorageFallback(bool current,
                                        std::function<void(bool)> onSelection) override;
    BaseController* makePhoneAccess(PhoneAccessModel model) override;
    // What the car uploads to and how it goes, to read: nothing on it can be changed here.
    BaseController* makeFleetUpload(std::vector<AboutInfoModel> rows) override;

    static constexpr auto kSegmentLengths = SegmentLengthRange::choices;
    static constexpr std::int64_t kSegmentsInLoop[] = {2,  5,  10,
                                                       15, 20, SegmentsInLoopRange::asMuchAsFits};
};

// The settings area in its navigation controller: the main settings at the root, an option
// screen pushed for each detail row, About with its addresses and the support mail.
class SettingsCoordinator final : public BaseNavigationCoordinator {
public:
    struct Platform {
        std::shared_ptr<IDesktopLauncher> launcher;
        // Where to save "log.txt" when no mail program can take it; none when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget*)> chooseLogFile;
        // The mounted removable drives the videos can go to (the export sheet's).
        std::function<std::vector<MountedDrive>()> drives = RemovableDrives::mounted;
    };

    SettingsCoordinator(BaseNavigationController* navigation, IObjectsContainer& container,
                        std::shared_ptr<ISettingsCoordinatorFactory> factory, Platform platform);

    void start() override;
    void showDetail(SettingsDetail detail);
    void showPhoneAccess();
    void showStorageLocation();
    void aboutSelected(AboutOption option);

    std::shared_ptr<FrameRateModel> frameRateConfig();
    static std::optional<std::filesystem::path> pickLogFile(QWidget* parent);
    bool isMailOpen() const { return mailProvider_ != nullptr; }

private:
    std::shared_ptr<ResolutionModel> resolutionConfig();
    std::shared_ptr<CompressionModel> compressionConfig();
    void resolutionChanged(VideoResolution resolution);
    void report();
    void sendSupportMail();
    void mailNotOpened(const std::string& log);
    void push(BaseController* screen);

    IObjectsContainer& container_;
    std::shared_ptr<IRecordingSettings> settings_;
    std::shared_ptr<IUnitsProvider> unitProvider_;
    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<IDeviceConfig> deviceConfig_;
    std::shared_ptr<PhoneAccessService> phoneAccess_;  // none where no page is served
    std::shared_ptr<ISettingsCoordinatorFactory> factory_;
    Platform platform_;
    std::shared_ptr<LogMailComposeProvider> mailProvider_;
    std::shared_ptr<ResolutionModel> resolutionConfig_;
    std::shared_ptr<FrameRateModel> frameRateConfig_;
    std::shared_ptr<CompressionModel> compressionConfig_;
};

}  // namespace trovix
