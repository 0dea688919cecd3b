#include <gtest/gtest.h>

#include "Platform/Dispatch/ManualMainQueue.h"
#include "Services/CameraSession/CameraSession.h"
#include "Services/Permissions/PermissionsProvider.h"

namespace trovix {
namespace {

class FakeDevice final : public ICaptureDevice {
public:
    explicit FakeDevice(std::vector<CaptureFormat> formats, std::size_t active = 0)
        : formats_(std::move(formats)), active_(active) {}

    CameraPosition position() const override { return position_; }
    bool lockForConfiguration() override { return lockable; }
    void unlockForConfiguration() override {}
    const std::vector<CaptureFormat>& formats() const override { return formats_; }
    std::size_t activeFormatIndex() const override { return active_; }
    void setActiveFormatIndex(std::size_t index) override { active_ = index; }
    void setActiveVideoMaxFrameDuration(FrameDuration d) override { durations.push_back(d); }
    void setActiveVideoMinFrameDuration(FrameDuration d) override { durations.push_back(d); }
    bool isVideoHDRSupported() const override { return false; }
    void setAutomaticallyAdjustsVideoHDREnabled(bool) override {}
    void setVideoHDREnabled(bool) override {}
    bool isFocusPointOfInterestSupported() const override { return focusPoint; }
    void setFocusPointOfInterest(Point p) override { changes.push_back("focus point " + text(p)); }
    bool isFocusModeSupported(FocusMode) const override { return true; }
    void setFocusMode(FocusMode m) override {
        changes.push_back(m == FocusMode::locked ? "focus locked" : "focus auto");
    }
    bool isExposurePointOfInterestSupported() const override { return exposurePoint; }
    void setExposurePointOfInterest(Point p) override {
        changes.push_back("exposure point " + text(p));
    }
    bool isExposureModeSupported(ExposureMode) const override { return true; }
    void setExposureMode(ExposureMode) override { changes.push_back("exposure continuous"); }

    static std::string text(Point p) {
        return std::to_string(p.x).substr(0, 4) + "," + std::to_string(p.y).substr(0, 4);
    }

    CameraPosition position_ = CameraPosition::back;
    bool lockable = true;
    bool focusPoint = true;
    bool exposurePoint = true;
    std::vector<FrameDuration> durations;
    std::vector<std::string> changes;

private:
    std::vector<CaptureFormat> formats_;
    std::size_t active_;
};

CaptureFormat format(const char* description, std::vector<FrameRateRange> ranges) {
    return {description, 1920, 1080, std::move(ranges)};
}

TEST(FrameRateSelectionTest, ChoosesTheLastSamePictureFormatThatReachesTheRate) {
    struct Case {
        const char* description;
        std::vector<CaptureFormat> formats;
        std::size_t active;
        double requested;
        std::size_t expectedActive;
        std::optional<int> expectedTimescale;
    };
    const std::vector<Case> cases = {
        {"60 on a 30-limited format",
         {format("A", {{1, 30}}), format("A", {{1, 60}}), format("B", {{1, 60}}),
          format("A", {{1, 60}})},
         0,
         60,
         3,
         60},
        {"no same-picture format reaches 60",
         {format("A", {{1, 30}}), format("B", {{1, 60}})},
         0,
         60,
         0,
         30},
        {"29.97 truncates to 29", {format("A", {{1, 29.97}})}, 0, 30, 0, 29},
        {"lower rate on a faster format", {format("A", {{1, 60}})}, 0, 15, 0, 15},
        {"only the first range counts",
         {format("A", {{1, 30}, {1, 60}}), format("A", {{1, 24}})},
         0,
         60,
         0,
         30},
        {"format without ranges", {format("A", {})}, 0, 30, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        FakeDevice device(c.formats, c.active);
        CameraSession::selectFrameRate(device, c.requested);
        EXPECT_EQ(device.activeFormatIndex(), c.expectedActive);
        if (c.expectedTimescale) {
            const FrameDuration expected{1, *c.expectedTimescale};
            EXPECT_EQ(device.durations, (std::vector<FrameDuration>{expected, expected}));
        } else {
            EXPECT_TRUE(device.durations.empty());
        }
    }
}

TEST(FocusModeTest, ManualAndLockedSetPointsAndModes) {
    FakeDevice manual({});
    CameraSession::applyFocusMode(manual, CameraFocusMode::manual({0.2, 0.3}));
    EXPECT_EQ(manual.changes,
              (std::vector<std::string>{"focus point 0.20,0.30", "focus auto",
                                        "exposure point 0.20,0.30", "exposure continuous"}));
    FakeDevice locked({});
    locked.exposurePoint = false;
    CameraSession::applyFocusMode(locked, CameraFocusMode::locked());
    EXPECT_EQ(locked.changes, std::vector<std::string>{"focus locked"});
}

class FakeBackend final : public ICaptureSessionBackend {
public:
    std::shared_ptr<FakeDevice> camera =
        std::make_shared<FakeDevice>(std::vector<CaptureFormat>{format("A", {{1, 30}})});
    std::optional<CameraPosition> microphone = CameraPosition::unspecified;
    int videoInputs = 0, audioInputs = 0, videoOutputs = 0, audioOutputs = 0, starts = 0;
    bool running = false;
    FrameSize preset;
    BufferHandler videoHandler, audioHandler;

    void beginConfiguration() override {}
    void commitConfiguration() override {}
    std::shared_ptr<ICaptureDevice> defaultVideoDevice() override { return camera; }
    std::optional<CameraPosition> defaultAudioDevicePosition() override { return microphone; }
    bool addVideoInput(const std::shared_ptr<ICaptureDevice>&) override {
        return videoInputs == 0 && ++videoInputs;
    }
    bool addAudioInput() override { return audioInputs == 0 && ++audioInputs; }
    bool addVideoOutput(PixelFormat, BufferHandler handler) override {
        ++videoOutputs;
        videoHandler = std::move(handler);
        return true;
    }
    bool addAudioOutput(BufferHandler handler) override {
        ++audioOutputs;
        audioHandler = std::move(handler);
        return true;
    }
    void setPreset(FrameSize size) override { preset = size; }
    void setVideoOrientation(CameraOrientation) override {}
    void startRunning() override {
        running = true;
        ++starts;
    }
    void stopRunning() override { running = false; }
    void setFaultHandler(FaultHandler handler) override { faultHandler = std::move(handler); }
    FaultHandler faultHandler;
};

class FakeAccess final : public ICameraCaptureDevice {
public:
    bool camera = true;
    bool microphone = true;
    AuthorizationStatus authorizationStatus(MediaType type) const override {
        return (type == MediaType::video ? camera : microphone) ? AuthorizationStatus::authorized
                                                                : AuthorizationStatus::denied;
    }
    void requestAccess(MediaType type, std::function<void(bool)> answer) const override {
        answer(type == MediaType::video ? camera : microphone);
    }
};

class CameraSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<CameraSession> make() {
        return CameraSession::make(backend_, access_, mainQueue_, CameraPosition::back,
                                   PixelFormat::yCbCr);
    }
    std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
    std::shared_ptr<FakeAccess> access_ = std::make_shared<FakeAccess>();
    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
};

TEST_F(CameraSessionTest, StartStopAndRestartKeepOneSetOfInputsAndOutputs) {
    auto session = make();
    EXPECT_EQ(session->state(), ICameraSession::State::waiting);
    session->startSession();
    session->waitForQueue();
    EXPECT_EQ(session->state(), ICameraSession::State::streaming);
    EXPECT_TRUE(backend_->running);
    session->stopSession();
    session->waitForQueue();
    EXPECT_EQ(session->state(), ICameraSession::State::ready);
    session->startSession();
    session->waitForQueue();
    EXPECT_EQ(session->state(), ICameraSession::State::streaming);
    EXPECT_EQ(backend_->starts, 2);
    EXPECT_EQ(backend_->videoInputs, 1);
    EXPECT_EQ(backend_->videoOutputs, 1) << "a restart keeps the outputs it has";
    EXPECT_EQ(backend_->audioInputs, 1);
}

TEST_F(CameraSessionTest, DeniedMicrophoneIsAnErrorButPicturesStillFlow) {
    access_->microphone = false;
    auto session = make();
    std::vector<double> seen;
    auto observer = std::make_shared<int>();
    session->videoBufferObserver().subscribe(
        observer, true,
        ConcurrentObservable<SampleBufferRef>::ValueHandler(
            [&](const SampleBufferRef& buffer) { seen.push_back(*buffer->presentationTime); }));
    session->startSession();
    session->waitForQueue();
    for (int i = 0; i < 3; ++i) {
        backend_->videoHandler(SampleBuffer::videoOwning(PixelFormat::yCbCr, 2, 2,
                                                         std::vector<std::uint8_t>(6), i * 0.1));
    }
    // Handed on as they come: the main queue (a screen that is busy) is not waited for.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.1, 0.2}));
    EXPECT_EQ(session->state(), ICameraSession::State::error);
}

TEST_F(CameraSessionTest, NoMicrophoneMeansNoSoundInputAndNoError) {
    backend_->microphone.reset();
    auto session = make();
    session->startSession();
    session->waitForQueue();
    EXPECT_EQ(backend_->audioInputs, 0);
    EXPECT_EQ(session->state(), ICameraSession::State::streaming);
}

TEST_F(CameraSessionTest, ConfigureSetsThePresetAndFrameRateOnTheLockedCamera) {
    auto session = make();
    VideoConfiguration config;
    config.resolution = VideoResolution::_720p;
    config.frameRate = 15;
    session->configure(config);
    session->waitForQueue();
    EXPECT_EQ(backend_->preset, (FrameSize{1280, 720}));
    EXPECT_EQ(backend_->camera->durations.back(), (FrameDuration{1, 15}));

    backend_->camera->lockable = false;
    config.frameRate = 7;
    session->configure(config);
    session->waitForQueue();
    EXPECT_EQ(backend_->camera->durations.back(), (FrameDuration{1, 15}))
        << "lock refused: skipped";
}

TEST_F(CameraSessionTest, BufferDeliveredAfterTheSessionWentIsDropped) {
    auto session = make();
    session->startSession();
    session->waitForQueue();
    auto handler = backend_->videoHandler;
    int notified = 0;
    auto observer = std::make_shared<int>();
    session->videoBufferObserver().subscribe(observer, false,
                                             ConcurrentObservable<SampleBufferRef>::ValueHandler(
                                                 [&](const SampleBufferRef&) { ++notified; }));
    handler(SampleBuffer::videoOwning(PixelFormat::yCbCr, 2, 2, std::vector<std::uint8_t>(6), 1.0));
    EXPECT_EQ(notified, 1);
    session.reset();
    // The capture thread may still hand a buffer over while the session is going.
    handler(SampleBuffer::videoOwning(PixelFormat::yCbCr, 2, 2, std::vector<std::uint8_t>(6), 2.0));
    EXPECT_EQ(notified, 1);
}

CaptureSources sources(const char* camera, const char* microphone) {
    return {*CameraSource::parse(camera), *MicrophoneSource::parse(microphone)};
}

TEST(CaptureSourcesTest, TextsParseOnceAndWriteBack) {
    for (const char* text : {"test", "file:/media/drive.mov", "v4l2:/dev/video2"}) {
        const auto camera = CameraSource::parse(text);
        ASSERT_TRUE(camera) << text;
        EXPECT_EQ(camera->text(), text);
    }
    EXPECT_EQ(CameraSource::parse("file:/a b.mov")->path, "/a b.mov");
    for (const char* text : {"none", "test", "pulse", "alsa:hw:1,0"}) {
        const auto microphone = MicrophoneSource::parse(text);
        ASSERT_TRUE(microphone) << text;
        EXPECT_EQ(microphone->text(), text);
    }
    EXPECT_EQ(MicrophoneSource::parse("alsa:hw:1,0")->device, "hw:1,0");
    for (const char* bad : {"", "webcam", "file:", "v4l2:", "Test", " test"}) {
        EXPECT_FALSE(CameraSource::parse(bad)) << bad;
    }
    for (const char* bad : {"", "alsa:", "pulse ", "jack"}) {
        EXPECT_FALSE(MicrophoneSource::parse(bad)) << bad;
    }
}

TEST(CameraCaptureDeviceTest, BuiltInSourcesAreAlwaysGranted) {
    CameraCaptureDevice test(sources("test", "test"));
    EXPECT_EQ(test.authorizationStatus(MediaType::video), AuthorizationStatus::authorized);
    EXPECT_EQ(test.authorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
    CameraCaptureDevice missing(sources("v4l2:/dev/trovix-no-such-camera", "none"));
    EXPECT_NE(missing.authorizationStatus(MediaType::video), AuthorizationStatus::authorized);
    EXPECT_NE(missing.authorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
    bool granted = true;
    missing.requestAccess(MediaType::video, [&](bool answer) { granted = answer; });
    EXPECT_FALSE(granted);
}

TEST(PermissionsProviderTest, AnswersFollowTheDevicesAtTheMomentOfAsking) {
    auto access = std::make_shared<FakeAccess>();
    bool gpsReachable = false;
    PermissionsProvider permissions(access, [&] { return gpsReachable; });
    EXPECT_EQ(permissions.cameraAccess(), PermissionState::granted);
    access->camera = false;
    EXPECT_EQ(permissions.cameraAccess(), PermissionState::refused);
    EXPECT_EQ(permissions.microphoneAccess(), PermissionState::granted);
    EXPECT_FALSE(permissions.locationAccess());
    gpsReachable = true;
    EXPECT_TRUE(permissions.locationAccess());
    EXPECT_FALSE(PermissionsProvider(access).locationAccess()) << "no location source yet";
}

}  // namespace
}  // namespace trovix
