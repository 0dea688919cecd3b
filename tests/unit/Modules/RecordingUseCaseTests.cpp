/*
 * Drives a RecordingUseCase through fakes and checks what comes out at the far end. A test pushes
 * a frame or an audio buffer into the fake camera's observable, waits for the use case's queue to
 * empty, and then reads what the fake renderer, the validator and the fake writer have noted down.
 * The settings are a real RecordingSettings object, so a change made by a test reaches the use
 * case the way it does in the application. Waiting for the queue before checking matters, since
 * frames and audio are handled there and not inside notify.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Modules/Main/Recorder/UseCase/RecordingUseCase.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Graphics/BgraImage.h"
#include "SettingsFixture.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

// The observables are public so that a test can play the camera by calling notify on them.
// Commands are only logged by name, in call order, which lets a test compare the whole sequence or
// count one kind.
class FakeCameraSession final : public ICameraSession {
public:
    PixelFormat pixelFormat() const override { return PixelFormat::yCbCr; }
    Observable<SampleBufferRef>& videoBufferObserver() override { return video; }
    Observable<SampleBufferRef>& audioBufferObserver() override { return audio; }
    Observable<CaptureFault>& captureFaultObserver() override { return faults; }
    void startSession() override { calls.push_back("start"); }
    void stopSession() override { calls.push_back("stop"); }
    void configure(const VideoConfiguration&) override { calls.push_back("configure"); }
    void setOrientation(CameraOrientation) override { calls.push_back("orientation"); }
    void setFocusMode(CameraFocusMode) override { calls.push_back("focus"); }
    // Neither logged nor run: the passed function is dropped, so device configuration leaves no
    // trace in calls.
    void configureDevice(std::function<void(ICaptureDevice&)>) override {}

    Observable<SampleBufferRef> video;
    Observable<SampleBufferRef> audio;
    Observable<CaptureFault> faults;
    std::vector<std::string> calls;
};

// Composes synchronously; the frame is 2×2 and remembers which display switches it saw.
class FakeRender final : public IRender {
public:
    void updateLocation(const std::optional<Location>& location) override {
        locations.push_back(location);
    }
    void render(const std::vector<PlaneTexture>& textures, const DisplayConfiguration& display,
                Size drawable, Completion completion) override {
        // The lock is held until render returns, so it also covers the completion. A completion
        // that called render again on the same thread would lock this non-recursive mutex twice.
        std::lock_guard lock(mutex);
        frames.push_back({textures.size(), display, drawable});
        completion(std::make_shared<BgraImage>(2, 2));
    }
    void setCanvas(RenderCanvas canvas) override { canvases.push_back(canvas.size); }

    struct Frame {
        std::size_t planes;
        DisplayConfiguration display;
        Size drawable;
    };
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<std::optional<Location>> locations;
    std::vector<Size> canvases;
};

class FakeLocationService final : public ILocationService {
public:
    void startLocationTracking() override { ++trackingStarts; }
    Observable<Location>& locationObserver() override { return observer; }
    Observable<Location> observer;
    int trackingStarts = 0;
};

class FakeWriter final : public IVideoWriter {
public:
    bool isRecording() const override { return recording; }
    bool start(const std::filesystem::path& file, const VideoConfiguration& config) override {
        // The path is noted before the answer is decided, so started counts attempts, including
        // the ones refused through accepts.
        started.push_back(file);
        startedWith = config;
        recording = accepts;
        return accepts;
    }
    void writeVideo(const std::shared_ptr<const ITexture>&) override { ++videoFrames; }
    void writeAudio(const SampleBuffer&) override { ++audioBuffers; }
    // Recording ends at once, but the completion is only parked. A test calls pendingStop itself
    // to play the moment the file is finished, and a second stop would overwrite the first one's
    // completion.
    void stop(Completion completion) override {
        recording = false;
        pendingStop = std::move(completion);
    }

    std::atomic<bool> recording = false;
    bool accepts = true;
    std::vector<std::filesystem::path> started;
    VideoConfiguration startedWith;
    std::atomic<int> videoFrames = 0;
    std::atomic<int> audioBuffers = 0;
    Completion pendingStop;
};

// Notes the elapsed time first and runs the hook second, so a test can end the segment from inside
// the validation and still find the value that led to it.
class RecordingValidator final : public ISegmentValidator {
public:
    void validateSegmentDuration(double elapsed) override {
        seen.push_back(elapsed);
        if (onValidate) {
            onValidate();
        }
    }
    std::vector<double> seen;
    std::function<void()> onValidate;
};

SampleBufferRef videoFrame(std::optional<double> time) {
    // A 4×4 picture needs 16 luma bytes and, with chroma at half size in both directions, 2×2
    // pairs or 8 more bytes: 24 in all.
    return SampleBuffer::videoOwning(PixelFormat::yCbCr, 4, 4, std::vector<std::uint8_t>(24, 128),
                                     time);
}

class RecordingUseCaseTest : public testing::SettingsFixture {
protected:
    void SetUp() override {
        useCase_->setValidator(validator_);
        useCase_->start();
    }
    // Returns after the queue has drained, so the caller may check the fakes straight away.
    void deliverFrame(std::optional<double> time) {
        camera_->video.notify(videoFrame(time));
        useCase_->waitForQueue();
    }

    std::shared_ptr<FakeCameraSession> camera_ = std::make_shared<FakeCameraSession>();
    std::shared_ptr<FakeRender> render_ = std::make_shared<FakeRender>();
    std::shared_ptr<FakeLocationService> location_ = std::make_shared<FakeLocationService>();
    std::shared_ptr<FakeWriter> writer_ = std::make_shared<FakeWriter>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<RecordingValidator> validator_ = std::make_shared<RecordingValidator>();
    // Declared last because its initializer reads the members above, which are built in
    // declaration order.
    std::shared_ptr<RecordingUseCase> useCase_ =
        std::make_shared<RecordingUseCase>(camera_, render_, location_, writer_, settings_);
};

TEST_F(RecordingUseCaseTest, FramesAreComposedAlwaysAndWrittenOnlyWhileRecording) {
    // The use case has been running since SetUp, so finding this switch in the frame shows that
    // later settings changes are picked up.
    settings_->setShowSpeed(false);
    useCase_->setDrawableSize({960, 540});
    deliverFrame(MediaClock::now());
    ASSERT_EQ(render_->frames.size(), 1u);
    EXPECT_EQ(render_->frames[0].planes, 2u) << "luma and chroma";
    EXPECT_FALSE(render_->frames[0].display.showSpeed);
    EXPECT_EQ(render_->frames[0].drawable, (Size{960, 540}));
    EXPECT_EQ(writer_->videoFrames, 0);

    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(MediaClock::now());
    // Two frames were delivered by now; the one from before startRecording is not made up for.
    EXPECT_EQ(writer_->videoFrames, 1);
    EXPECT_EQ(writer_->startedWith, settings_->videoConfiguration());
}

TEST_F(RecordingUseCaseTest, FramesWithoutATimeAreDropped) {
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(std::nullopt);
    EXPECT_TRUE(render_->frames.empty());
    EXPECT_EQ(writer_->videoFrames, 0);
    EXPECT_TRUE(validator_->seen.empty());
}

TEST_F(RecordingUseCaseTest, ValidatorSeesTheSegmentClockAndAFrameThatEndsTheSegmentIsNotWritten) {
    deliverFrame(MediaClock::now());
    EXPECT_TRUE(validator_->seen.empty()) << "not asked while nothing is recorded";
    // Taken before the segment starts, so the segment's own start is at or after it. A frame
    // stamped two seconds later can therefore measure 2.0 at most, and the lower bound of 1.5
    // leaves half a second for a slow machine.
    const double before = MediaClock::now();
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(before + 2.0);
    ASSERT_EQ(validator_->seen.size(), 1u);
    EXPECT_LE(validator_->seen[0], 2.0);
    EXPECT_GT(validator_->seen[0], 1.5);

    // Stops the recording between measuring the frame and writing it. Of the three frames in this
    // test the first came before recording and the last ends the segment, so one is written while
    // three are rendered.
    validator_->onValidate = [this] { useCase_->stopRecording(nullptr); };
    deliverFrame(before + 3.0);
    EXPECT_EQ(render_->frames.size(), 3u) << "shown";
    EXPECT_EQ(writer_->videoFrames, 1) << "but written to neither segment";
}

TEST_F(RecordingUseCaseTest, AudioReachesTheWriterOnlyWhileRecording) {
    // 441 mono samples at 44100 Hz are ten milliseconds of sound. The same buffer is sent twice,
    // so recording is the only difference between the two deliveries.
    auto audio = SampleBuffer::audioOwning(std::vector<std::int16_t>(441), 1, 44100, 1.0);
    camera_->audio.notify(audio);
    useCase_->waitForQueue();
    EXPECT_EQ(writer_->audioBuffers, 0);
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    camera_->audio.notify(audio);
    useCase_->waitForQueue();
    EXPECT_EQ(writer_->audioBuffers, 1);
}

TEST_F(RecordingUseCaseTest, StartAndStopFollowTheWriter) {
    // A refusal by the writer must leave the use case ready for another try. The attempts noted
    // are a.mov and b.mov; c.mov is turned down before the writer is asked, hence two.
    writer_->accepts = false;
    EXPECT_FALSE(useCase_->startRecording("/segments/a.mov"));
    writer_->accepts = true;
    ASSERT_TRUE(useCase_->startRecording("/segments/b.mov"));
    EXPECT_FALSE(useCase_->startRecording("/segments/c.mov")) << "already recording";
    EXPECT_EQ(writer_->started.size(), 2u);

    std::vector<std::pair<std::filesystem::path, std::optional<double>>> finished;
    useCase_->stopRecording([&](const std::filesystem::path& file, std::optional<double> d) {
        finished.emplace_back(file, d);
    });
    // If this call got through to the writer, it would replace the parked completion and the first
    // caller would never hear of its file.
    useCase_->stopRecording([&](const std::filesystem::path&, std::optional<double>) {
        ADD_FAILURE() << "a stop while not recording never completes";
    });
    ASSERT_TRUE(writer_->pendingStop);
    // Plays the writer finishing its file; the use case adds the duration to the path it passes
    // on.
    writer_->pendingStop("/segments/b.mov");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, "/segments/b.mov");
    ASSERT_TRUE(finished[0].second);
    EXPECT_GE(*finished[0].second, 0.0);

    // The segment clock is gone: frames are no longer measured.
    deliverFrame(MediaClock::now());
    EXPECT_TRUE(validator_->seen.empty());
}

// Settings changed while the recorder runs (the settings screens lie over it): the camera is
// asked for the new picture before the segment's writer starts, so frames and writer agree.
TEST_F(RecordingUseCaseTest, ASegmentWithNewQualitySettingsReconfiguresTheCameraFirst) {
    useCase_->configureCamera(settings_->videoConfiguration());
    // The count of one is the explicit configureCamera call above, so starting with equal settings
    // adds none.
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 1)
        << "unchanged settings: the camera stays as it is";

    settings_->setVideoResolution(VideoResolution::_720p);
    settings_->setSegmentLength(120);  // not the camera's business
    // The fake never runs a stop completion by itself, so rollOver has to succeed without waiting
    // for the old file to be finished.
    ASSERT_TRUE(useCase_->rollOver(std::filesystem::path("/segments/b.mov"), [](auto&&...) {}));
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 2);
    EXPECT_EQ(writer_->startedWith.resolution, VideoResolution::_720p);

    // Only the length differs from the last segment now, so the count stays at two.
    settings_->setSegmentLength(300);
    ASSERT_TRUE(useCase_->rollOver(std::filesystem::path("/segments/c.mov"), [](auto&&...) {}));
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 2);
}

TEST_F(RecordingUseCaseTest, LocationsReachTheCompositorAndCameraCallsPassThrough) {
    // From the start call in SetUp.
    EXPECT_EQ(location_->trackingStarts, 1);
    location_->observer.notify(Location{{1, 2}, 3.0, CompassDirection::E, 90.0});
    // An empty notification has to travel on as an empty location, so that the renderer learns
    // that the position was lost. Both are checked without waiting for the queue, unlike frames.
    location_->observer.notify(std::nullopt);
    ASSERT_EQ(render_->locations.size(), 2u);
    EXPECT_EQ(render_->locations[0]->coordinate, (Coordinate{1, 2}));
    EXPECT_FALSE(render_->locations[1]);

    useCase_->start();  // again: subscriptions replaced, not doubled
    camera_->video.notify(videoFrame(MediaClock::now()));
    useCase_->waitForQueue();
    EXPECT_EQ(render_->frames.size(), 1u);

    useCase_->startCamera();
    useCase_->configureCamera({});
    useCase_->setFocus(CameraFocusMode::locked());
    useCase_->stopCamera();
    // The exact comparison also shows that start, called twice by now, sends nothing to the camera
    // session: running the camera is left to startCamera.
    EXPECT_EQ(camera_->calls, (std::vector<std::string>{"start", "configure", "focus", "stop"}));
    useCase_->draw({nullptr, {320, 180}, 7});
    EXPECT_EQ(render_->canvases, (std::vector<Size>{{320, 180}}));
}

TEST_F(RecordingUseCaseTest, NothingArrivesAfterTheUseCaseIsGone) {
    // The fixture holds the test's only reference, so this destroys the use case while the camera
    // and location observables live on. Notifying them afterwards must not reach the renderer
    // through a leftover subscription.
    useCase_.reset();
    camera_->video.notify(videoFrame(MediaClock::now()));
    location_->observer.notify(Location{});
    EXPECT_TRUE(render_->frames.empty());
    EXPECT_TRUE(render_->locations.empty());
}

}  // namespace
}  // namespace trovix
