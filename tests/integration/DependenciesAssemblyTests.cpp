#include <gtest/gtest.h>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Flow/Launch/DependenciesAssembly.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Services/About/IAboutService.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/StoreReview/IStoreReviewService.h"
#include "Services/UnitsProvider/IUnitsProvider.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {
namespace {

class DependenciesAssemblyTest : public testing::SettingsFixture {
protected:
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
    template <typename T>
    void expectShared(const char* name) {
        const auto first = container_.resolve<T>();
        EXPECT_TRUE(first) << name;
        EXPECT_EQ(first, container_.resolve<T>()) << name;
    }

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
    EXPECT_EQ(container_.resolve<ILogWriter>(), logger_);
}

TEST_F(DependenciesAssemblyTest, RecordsManagerWorksInTheRegisteredStorageFolders) {
    const auto storage = container_.resolve<IDeviceStorageProvider>();
    const auto url = container_.resolve<IRecordsManager>()->makeTempRecordURL();
    EXPECT_EQ(url.parent_path(), storage->tempRecordsDirectory());
    EXPECT_EQ(container_.resolve<IPermissionsProvider>()->cameraAccess(), PermissionState::granted)
        << "the built-in test camera";
}

TEST_F(DependenciesAssemblyTest, TheCaptureDeviceIsNotShared) {
    EXPECT_DEATH(container_.resolve<ICameraCaptureDevice>(), "unregistered object");
}

}  // namespace
}  // namespace trovix
