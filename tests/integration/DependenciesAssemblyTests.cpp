/*
 * Builds the application's service container in a temporary directory and checks what can be
 * resolved from it. The fixture runs the real assembly once per test with a built-in test camera
 * and no microphone; the tests then resolve interfaces from the same container and compare
 * instances, folders and permissions. A separate test without the fixture fills a small container
 * by hand, runs the launch-time quality check on it and reads the outcome from the settings, the
 * storage behind them and the recorded log lines.
 */
#include <gtest/gtest.h>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Flow/Launch/DependenciesAssembly.h"
#include "Flow/Launch/StoredQualityCheck.h"
#include "MemoryDefaultsDomain.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "RecordingLogWriter.h"
#include "Services/About/IAboutService.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/StoreReview/IStoreReviewService.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {
namespace {

class DependenciesAssemblyTest : public testing::SettingsFixture {
protected:
    // The assembly object is a temporary: it is gone after configure, and the tests work with what
    // it left in container_. The analytics file goes into the temporary directory too, so a run
    // leaves nothing behind outside it.
    void SetUp() override {
        DependenciesAssembly::Machine machine;
        machine.documentsDirectory = home_.path();
        machine.analyticsPlatform = std::make_shared<JsonLinesAnalyticsPlatform>(
            home_.path() / "analytics.jsonl", std::make_shared<SystemWallClock>());
        machine.captureSources = {*CameraSource::parse("test"), *MicrophoneSource::parse("none")};
        DependenciesAssembly(container_, std::make_shared<EnvironmentProvider>(), storage_, logger_,
                             machine)
            .configure(nullptr);
    }
    // Resolves twice and compares the two pointers, so a factory that built a new object on each
    // call would fail. The null check comes first because two null pointers would compare equal.
    // The name only labels failures, as the type is not printed.
    template <typename T>
    void expectShared(const char* name) {
        const auto first = container_.resolve<T>();
        EXPECT_TRUE(first) << name;
        EXPECT_EQ(first, container_.resolve<T>()) << name;
    }

    // Declared before the container, so it is destroyed after it: the container lets go of its
    // services while the directory object still exists.
    testing::TemporaryDirectory home_;
    DIContainer container_;
};

TEST_F(DependenciesAssemblyTest, ElevenServicesResolveToOneInstanceEach) {
    expectShared<ILogWriter>("ILogWriter");
    expectShared<IDeviceStorageProvider>("IDeviceStorageProvider");
    expectShared<IRecordingSettings>("IRecordingSettings");
    expectShared<IUserSettings>("IUserSettings");
    expectShared<IUnitsProvider>("IUnitsProvider");
    expectShared<IAboutService>("IAboutService");
    expectShared<IRecordsManager>("IRecordsManager");
    expectShared<IPermissionsProvider>("IPermissionsProvider");
    expectShared<IDeviceConfig>("IDeviceConfig");
    expectShared<IAnalyticsService>("IAnalyticsService");
    expectShared<IStoreReviewService>("IStoreReviewService");
    // Sharing alone is not enough here: the registered writer has to be the very object handed to
    // the assembly.
    EXPECT_EQ(container_.resolve<ILogWriter>(), logger_);
}

TEST_F(DependenciesAssemblyTest, RecordsManagerWorksInTheRegisteredStorageFolders) {
    const auto storage = container_.resolve<IDeviceStorageProvider>();
    // The folder is compared with the one the storage provider reports, which shows that both
    // services were wired to the same place.
    const auto url = container_.resolve<IRecordsManager>()->makeTempRecordURL();
    EXPECT_EQ(url.parent_path(), storage->tempRecordsDirectory());
    EXPECT_EQ(container_.resolve<IPermissionsProvider>()->cameraAccess(), PermissionState::granted)
        << "the built-in test camera";
}

TEST_F(DependenciesAssemblyTest, TheCaptureDeviceIsNotShared) {
    // The statement runs in a child process that has to die with this text on its error output;
    // the container in this process is not affected.
    EXPECT_DEATH(container_.resolve<ICameraCaptureDevice>(), "unregistered object");
}

// Settings stored for another camera: at launch the resolution and the frame rate become ones
// this camera gives, with one warning each; settings it gives stay as they are, unwarned.
TEST(StoredQualityCheckTest, WhatTheCameraCannotGiveIsReplacedWithOneWarningEach) {
    // One row: what is stored before the check, what has to be stored after it, and how many log
    // lines it may write. 1080p at 60 becomes 720p at 30, two changes and two warnings; 2160p at
    // 15 keeps its rate, so one.
    struct Case {
        VideoResolution storedResolution;
        std::int64_t storedRate;
        VideoResolution resolution;
        std::int64_t rate;
        std::size_t warnings;
    };
    // A 720p camera at 30 frames per second: 480p and 720p, 7 to 30.
    const Case cases[] = {
        {VideoResolution::_1080p, 60, VideoResolution::_720p, 30, 2},
        {VideoResolution::_2160p, 15, VideoResolution::_720p, 15, 1},
        {VideoResolution::_720p, 60, VideoResolution::_720p, 30, 1},
        {VideoResolution::_480p, 7, VideoResolution::_480p, 7, 0},
    };
    for (const auto& c : cases) {
        // Fresh storage, container and logger for each row, so neither settings nor log lines
        // carry over from the row before.
        auto storage = std::make_shared<DefaultsStorage>(
            std::make_shared<testing::MemoryDefaultsDomain>(), RecordingDefaultValues{});
        DIContainer container;
        auto settings = std::make_shared<RecordingSettings>(storage, nullptr);
        // Set through the settings object before the check runs, so the check has to replace
        // values already in use as well as those in storage.
        settings->setVideoResolution(c.storedResolution);
        settings->setVideoFrameRate(c.storedRate);
        container.registerObject<IRecordingSettings>(settings);
        container.registerObject<IDeviceConfig>(std::make_shared<DeviceConfig>(
            "Linux PC", false, std::vector<CameraMode>{{1280, 720, 30}}));
        auto logger = std::make_shared<testing::RecordingLogWriter>();
        StoredQualityCheck(container, logger).configure(nullptr);
        EXPECT_EQ(settings->videoResolution(), c.resolution) << title(c.storedResolution);
        EXPECT_EQ(storage->videoFrameRate(), c.rate) << "stored, not only cached";
        EXPECT_EQ(logger->lines().size(), c.warnings) << title(c.storedResolution);
        for (const auto& line : logger->lines()) {
            EXPECT_EQ(line.level, LogLevel::warning) << line.message;
        }
    }
}

}  // namespace
}  // namespace trovix
