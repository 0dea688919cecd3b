#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "Engine/RecordingUseCase.h"
#include "EngineFakes.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Services/RecordsManager/Record.h"
#include "SettingsFixture.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;

class FakeWriter final : public IVideoWriter {
public:
    bool isRecording() const override { return recording; }
    bool start(const std::filesystem::path& file, const VideoConfiguration& config) override {
        started.push_back(file);
        startedWith = config;
        recording = accepts;
        return accepts;
    }
    bool startFrom(const std::filesystem::path& file, const VideoConfiguration& config,
                   double firstCapture) override {
        startedFrom = firstCapture;
        return start(file, config);
    }
    void writeVideo(const std::shared_ptr<const ITexture>&) override {
        std::lock_guard lock(mutex);
        ++framesBySegment[started.size() - 1];
        ++videoFrames;
    }
    void writeVideoCaptured(const std::shared_ptr<const ITexture>&, double captureTime) override {
        std::lock_guard lock(mutex);
        captureTimes.push_back(captureTime);
        ++videoFrames;
    }
    void writeAudio(const SampleBuffer&) override { ++audioBuffers; }
    void stop(Completion completion) override {
        recording = false;
        if (pendingStop) {
            earlierStops.push_back(std::move(pendingStop));
        }
        pendingStop = std::move(completion);
    }

    std::atomic<bool> recording = false;
    bool accepts = true;
    std::vector<std::filesystem::path> started;
    VideoConfiguration startedWith;
    std::atomic<int> videoFrames = 0;
    std::atomic<int> audioBuffers = 0;
    std::optional<double> startedFrom;
    std::mutex mutex;
    std::vector<double> captureTimes;            // of the frames written by their capture
    std::map<std::size_t, int> framesBySegment;  // by the index of its start
    Completion pendingStop;
    std::vector<Completion> earlierStops;  // segments still finishing, oldest first
};

// A 4 x 4 picture with chroma at half resolution takes 16 bytes of luma and 8 of chroma, hence 24.
// Passing nullopt gives a frame without a time.
SampleBufferRef videoFrame(std::optional<double> time) {
    return SampleBuffer::videoOwning(PixelFormat::yCbCr, 4, 4, std::vector<std::uint8_t>(24, 128),
                                     time);
}

class RecordingUseCaseTest : public testing::SettingsFixture {
protected:
    void SetUp() override {
        useCase_->setHandoverHandler(
            [this](const SegmentHandover& handover) { handovers_.push_back(handover); });
        useCase_->start();
    }
    void deliverFrame(std::optional<double> time) {
        camera_->video.notify(videoFrame(time));
        useCase_->waitForQueue();
    }
    // Held frames are composed one after another, each asking for the next on the queue.
    void drainHeldFrames() {
        for (int i = 0; i < 100; ++i) {
            useCase_->waitForQueue();
        }
    }

    std::shared_ptr<FakeCameraSession> camera_ = std::make_shared<FakeCameraSession>();
    std::shared_ptr<FakeRender> render_ = std::make_shared<FakeRender>();
    std::shared_ptr<FakeLocationService> location_ = std::make_shared<FakeLocationService>();
    std::shared_ptr<FakeWriter> writer_ = std::make_shared<FakeWriter>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
    std::vector<SegmentHandover> handovers_;
    // Declared last because members are initialised in order and this one takes all the others; it
    // is also destroyed first.
    std::shared_ptr<RecordingUseCase> useCase_ = std::make_shared<RecordingUseCase>(
        camera_, render_, location_, writer_, settings_, mainQueue_);
};

TEST_F(RecordingUseCaseTest, FramesAreComposedAlwaysAndWrittenOnlyWhileRecording) {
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
    EXPECT_EQ(writer_->videoFrames, 1);
    EXPECT_EQ(writer_->startedWith, settings_->videoConfiguration());
}

TEST_F(RecordingUseCaseTest, FramesWithoutATimeAreDropped) {
    // Recording runs here, so the zero count below comes from the missing time and not from an
    // idle writer.
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(std::nullopt);
    EXPECT_TRUE(render_->frames.empty());
    EXPECT_EQ(writer_->videoFrames, 0);
}

// The frame that reaches the segment length swaps the writer to a new file in the folder the
// main queue prepared, and is written into it; the main queue hears of the hand-over once the
// finished file is done. Without a prepared folder the chain ends at the boundary.
TEST_F(RecordingUseCaseTest, TheFrameAtTheLengthSwapsToTheNextFileInThePreparedFolder) {
    settings_->setSegmentLength(2);
    // Read before the segment starts, so a frame at +1.0 is at most 1 s into it. The one at +2.5
    // is past the length of 2 as long as starting took under half a second.
    const double before = MediaClock::now();
    useCase_->setNextSegmentFolder("/segments");
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    EXPECT_EQ(useCase_->chain(), (SegmentChain{"/segments/a.mov", std::nullopt}));
    deliverFrame(before + 1.0);
    EXPECT_EQ(writer_->started.size(), 1u) << "short of the length";

    deliverFrame(before + 2.5);
    ASSERT_EQ(writer_->started.size(), 2u);
    const auto next = writer_->started[1];
    EXPECT_EQ(next.parent_path(), "/segments");
    EXPECT_TRUE(Record::fromFile(next)) << next << " is named as a segment";
    EXPECT_EQ(useCase_->chain(), (SegmentChain{next, "/segments/a.mov"}));
    EXPECT_EQ(writer_->videoFrames, 2) << "the frame at the length opens the next file";

    // The swap alone queues no hand-over. It follows from the finished file's completion, and then
    // takes a second drain to reach the handler.
    mainQueue_->drain();
    EXPECT_TRUE(handovers_.empty()) << "the finished file is not done yet";
    writer_->pendingStop("/segments/a.mov");
    mainQueue_->drain();
    ASSERT_EQ(handovers_.size(), 1u);
    EXPECT_EQ(handovers_[0].finished, "/segments/a.mov");
    EXPECT_EQ(handovers_[0].next, next);
    ASSERT_TRUE(handovers_[0].duration);

    useCase_->setNextSegmentFolder(std::nullopt);  // no room for another
    // 2.5 s after the frame that opened the second file, so past the length again. With no folder
    // the writer stops, and the file just ended moves to the chain's previous place with no
    // current one.
    deliverFrame(before + 5.0);
    EXPECT_FALSE(writer_->recording);
    EXPECT_EQ(useCase_->chain(), (SegmentChain{std::nullopt, next}));
    writer_->pendingStop(next);
    mainQueue_->drain();
    ASSERT_EQ(handovers_.size(), 2u);
    EXPECT_FALSE(handovers_[1].next) << "the chain ended there";
}

// The time-lapse begins while the first frame of a segment just started is still being
// composed: the frame is the time-lapse's first, not lost with the empty segment.
TEST_F(RecordingUseCaseTest, AFrameComposedAcrossTheStartOfATimeLapseIsItsFirst) {
    settings_->setSegmentLength(2);
    const double before = MediaClock::now();
    useCase_->setNextSegmentFolder("/segments");
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(before + 1.0);
    render_->deferred = true;
    deliverFrame(before + 2.5);  // the boundary, its frame still being composed
    ASSERT_EQ(writer_->started.size(), 2u);
    useCase_->setTimeLapse(true);
    ASSERT_EQ(writer_->started.size(), 3u);
    ASSERT_TRUE(writer_->startedWith.isTimeLapse());
    render_->finishComposing();
    std::lock_guard lock(writer_->mutex);
    EXPECT_EQ(writer_->framesBySegment[1], 0);
    EXPECT_EQ(writer_->framesBySegment[2], 1) << "the frame is the time-lapse's first";
}

// A stop just after a boundary: the writer finishes both files and calls both completions on
// the main queue, in order. The segment that ended at the boundary is handed over before the
// stop completes, so a front end that ends when recording stops never leaves it unregistered.
TEST_F(RecordingUseCaseTest, AStopJustAfterABoundaryHandsTheEndedSegmentOverFirst) {
    settings_->setSegmentLength(2);
    const double before = MediaClock::now();
    useCase_->setNextSegmentFolder("/segments");
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    deliverFrame(before + 2.5);
    ASSERT_EQ(writer_->started.size(), 2u);
    const auto next = writer_->started[1];

    std::vector<std::string> events;
    // Replaces the fixture's handler so that hand-overs and the stop land in one list, where their
    // order can be compared.
    useCase_->setHandoverHandler([&](const SegmentHandover& handover) {
        events.push_back("handover " + handover.finished.string());
    });
    useCase_->stopRecording([&](const std::filesystem::path& file, std::optional<double>) {
        events.push_back("stopped " + file.string());
    });
    ASSERT_EQ(writer_->earlierStops.size(), 1u);
    // Both completions are queued before the drain, as when two files finish close together. A
    // hand-over that the first one merely queued again would land behind the second, and the stop
    // could be reported first.
    mainQueue_->async([&] { writer_->earlierStops[0]("/segments/a.mov"); });
    mainQueue_->async([&] { writer_->pendingStop(next); });
    mainQueue_->drain();
    EXPECT_EQ(events,
              (std::vector<std::string>{"handover /segments/a.mov", "stopped " + next.string()}));
}

TEST_F(RecordingUseCaseTest, AudioReachesTheWriterOnlyWhileRecording) {
    // 441 mono samples at 44100 a second, or 10 ms of sound. The same buffer is sent twice, so
    // recording is the only difference between the two counts.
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
    writer_->accepts = false;
    EXPECT_FALSE(useCase_->startRecording("/segments/a.mov"));
    writer_->accepts = true;
    ASSERT_TRUE(useCase_->startRecording("/segments/b.mov"));
    // Turned down before it reaches the writer: started holds a.mov, which the writer refused, and
    // b.mov, but not c.mov.
    EXPECT_FALSE(useCase_->startRecording("/segments/c.mov")) << "already recording";
    EXPECT_EQ(writer_->started.size(), 2u);

    std::vector<std::pair<std::filesystem::path, std::optional<double>>> finished;
    useCase_->stopRecording([&](const std::filesystem::path& file, std::optional<double> d) {
        finished.emplace_back(file, d);
    });
    // This stop must not reach the writer either. If it did, its completion would take the place
    // of the first in pendingStop and fail the test when called below.
    useCase_->stopRecording([&](const std::filesystem::path&, std::optional<double>) {
        ADD_FAILURE() << "a stop while not recording never completes";
    });
    ASSERT_TRUE(writer_->pendingStop);
    writer_->pendingStop("/segments/b.mov");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, "/segments/b.mov");
    ASSERT_TRUE(finished[0].second);
    EXPECT_GE(*finished[0].second, 0.0);

    EXPECT_FALSE(useCase_->segmentElapsed()) << "the segment clock is gone";
    // After a user's stop b.mov does not stay on as the previous file, unlike a segment that ended
    // at a boundary.
    EXPECT_EQ(useCase_->chain(), SegmentChain{});
}

// Settings changed while the recorder runs (the settings screens lie over it): the camera is
// asked for the new picture before the segment's writer starts, so frames and writer agree.
TEST_F(RecordingUseCaseTest, ASegmentWithNewQualitySettingsReconfiguresTheCameraFirst) {
    // Sets what the camera is known to run with. Starting a recording with equal settings then
    // adds no second configure call.
    useCase_->configureCamera(settings_->videoConfiguration());
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 1)
        << "unchanged settings: the camera stays as it is";

    settings_->setVideoResolution(VideoResolution::_720p);
    settings_->setSegmentLength(120);  // not the camera's business
    useCase_->setNextSegmentFolder("/segments");
    useCase_->rollOver(true);
    ASSERT_EQ(writer_->started.size(), 2u);
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 2);
    EXPECT_EQ(writer_->startedWith.resolution, VideoResolution::_720p);

    // Only the segment length differs from the last configuration, so a new file starts but the
    // count of configure calls stays at 2.
    settings_->setSegmentLength(300);
    useCase_->rollOver(true);
    ASSERT_EQ(writer_->started.size(), 3u);
    EXPECT_EQ(std::count(camera_->calls.begin(), camera_->calls.end(), "configure"), 2);
}

// A time-lapse takes a frame a second (the others are neither composed nor written), records no
// sound, and its segment lasts until it holds the segment length at the normal frame rate: 10 s
// segments at 30 fps hold 5 minutes of the road. Switching either way starts a new segment.
TEST_F(RecordingUseCaseTest, ATimeLapseTakesAFrameASecondIntoSegmentsOfTheNormalPlayingLength) {
    settings_->setSegmentLength(10);
    settings_->setVideoFrameRate(30);
    useCase_->setNextSegmentFolder("/segments");
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    const double start = MediaClock::now();
    deliverFrame(start);
    ASSERT_EQ(writer_->videoFrames, 1);

    useCase_->setTimeLapse(true);
    ASSERT_EQ(writer_->started.size(), 2u) << "the full-rate segment ended at once";
    EXPECT_TRUE(writer_->startedWith.isTimeLapse());
    EXPECT_FALSE(writer_->startedWith.isAudioEnabled);
    EXPECT_EQ(useCase_->chain().previous, std::filesystem::path("/segments/a.mov"));
    const auto timeLapseFile = writer_->started[1];

    const std::size_t composedBefore = render_->frames.size();
    // 5 minutes at 30 fps, each frame up to a sixth of a frame early or late.
    const int frames = 5 * 60 * 30;
    for (int i = 1; i < frames; ++i) {
        const double jitter = (i % 3 - 1) / 180.0;
        deliverFrame(start + 0.01 + i / 30.0 + jitter);
    }
    EXPECT_EQ(writer_->videoFrames, 1 + 5 * 60) << "a frame a second";
    EXPECT_EQ(render_->frames.size() - composedBefore, 5u * 60) << "the rest not composed";
    EXPECT_EQ(writer_->started.size(), 2u) << "not yet at its length";
    deliverFrame(start + 0.01 + 5 * 60 + 1.0);
    ASSERT_EQ(writer_->started.size(), 3u) << "the next time-lapse segment";
    EXPECT_TRUE(writer_->startedWith.isTimeLapse());
    EXPECT_EQ(useCase_->chain().previous, timeLapseFile);

    const int written = writer_->videoFrames;
    useCase_->setTimeLapse(false);
    ASSERT_EQ(writer_->started.size(), 4u);
    EXPECT_EQ(writer_->startedWith, settings_->videoConfiguration()) << "full rate, sound";
    deliverFrame(start + 5 * 60 + 2.0);
    deliverFrame(start + 5 * 60 + 2.0 + 1 / 30.0);
    drainHeldFrames();
    // The time-lapse's last moment first: here its one frame, the camera gave no other in
    // its last second.
    EXPECT_EQ(writer_->videoFrames, written + 1 + 2);
}

TEST_F(RecordingUseCaseTest, TheSegmentAfterATimeLapseBeginsWithItsLastSecondAtTheFullRate) {
    settings_->setSegmentLength(10);
    settings_->setVideoFrameRate(30);
    useCase_->setNextSegmentFolder("/segments");
    useCase_->setTimeLapse(true);
    ASSERT_TRUE(useCase_->startRecording("/segments/a.mov"));
    ASSERT_TRUE(writer_->startedWith.isTimeLapse());
    // Two seconds and a half of the road at 30 fps, of which the time-lapse takes three frames.
    double last = MediaClock::now();
    for (int i = 0; i < 75; ++i) {
        last += 1 / 30.0;
        deliverFrame(last);
    }
    const std::size_t composedByTimeLapse = render_->frames.size();
    EXPECT_EQ(composedByTimeLapse, 3u);
    const int written = writer_->videoFrames;

    useCase_->setTimeLapse(false);
    ASSERT_EQ(writer_->started.size(), 2u);
    EXPECT_FALSE(writer_->startedWith.isTimeLapse());
    deliverFrame(last + 1 / 30.0);
    deliverFrame(last + 2 / 30.0);
    drainHeldFrames();

    // Then the frames that came while it was composed, in capture order, each once: those
    // composed behind the held ones are timed by their capture too, the rest as they come.
    std::lock_guard lock(writer_->mutex);
    const auto& times = writer_->captureTimes;
    const int writtenSince = writer_->videoFrames - written;
    EXPECT_GE(writtenSince, 30 + 2) << "the last second at 30 fps and the two after";
    EXPECT_LE(writtenSince, 31 + 2);
    ASSERT_GE(times.size(), 30u);
    EXPECT_EQ(writer_->startedFrom, times.front()) << "the segment begins at its first picture";
    EXPECT_NEAR(times.front(), last - RecordingUseCase::kPreRollSeconds, 1 / 30.0 + 1e-6);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) ==
                times.end())
        << "rising";
    EXPECT_LE(times.back(), last + 2 / 30.0);
    EXPECT_EQ(render_->frames.size(), composedByTimeLapse + static_cast<std::size_t>(writtenSince));
    // The segment is named for its first picture, a second before the switch.
    const auto named = Record::fromFile(writer_->started[1]);
    ASSERT_TRUE(named);
    const double firstPictureWallTime = SystemWallClock().now().timeIntervalSinceReferenceDate -
                                        (MediaClock::now() - times.front());
    EXPECT_NEAR(named->start.timeIntervalSinceReferenceDate, firstPictureWallTime, 0.5);
}

TEST_F(RecordingUseCaseTest, LocationsReachTheCompositorAndCameraCallsPassThrough) {
    EXPECT_EQ(location_->trackingStarts, 1);
    location_->observer.notify(Location{{1, 2}, 3.0, CompassDirection::E, 90.0});
    // A lost position is passed on as an empty one, not held back, so the renderer hears that the
    // last location no longer holds.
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
    // The list is compared whole, so neither of the two start calls on the use case may have
    // reached the camera.
    EXPECT_EQ(camera_->calls, (std::vector<std::string>{"start", "configure", "focus", "stop"}));
    useCase_->draw({nullptr, {320, 180}, 7});
    EXPECT_EQ(render_->canvases, (std::vector<Size>{{320, 180}}));
}

TEST_F(RecordingUseCaseTest, NothingArrivesAfterTheUseCaseIsGone) {
    // Drops the fixture's reference while the camera and location fakes live on. A subscription
    // that owned the use case would keep it alive, and one that kept a bare pointer would call
    // into a destroyed object on the next notify.
    useCase_.reset();
    camera_->video.notify(videoFrame(MediaClock::now()));
    location_->observer.notify(Location{});
    EXPECT_TRUE(render_->frames.empty());
    EXPECT_TRUE(render_->locations.empty());
}

}  // namespace
}  // namespace trovix
