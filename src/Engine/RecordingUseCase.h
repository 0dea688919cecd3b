#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "Engine/IRecordingUseCase.h"
#include "Engine/PreRoll.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Render/IRender.h"
#include "Services/CameraSession/ICameraSession.h"
#include "Services/Location/ILocationService.h"
#include "Services/SampleBufferConverter/CaptureSampleBufferConverter.h"
#include "Services/VideoWriter/IVideoWriter.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// Drives recording: every camera frame is converted, composed with the overlay and, while a
// segment is being written, handed to the writer from the compositor's completion; audio
// goes to the writer while recording; fixes go to the compositor. It keeps the segment clock
// and, on the frame that reaches the segment length, swaps the writer to the next file in the
// folder the main queue prepared. It writes no log lines and decides nothing about the loop.
class RecordingUseCase final : public IRecordingUseCase,
                               public std::enable_shared_from_this<RecordingUseCase> {
public:
    RecordingUseCase(std::shared_ptr<ICameraSession> camera, std::shared_ptr<IRender> render,
                     std::shared_ptr<ILocationService> location,
                     std::shared_ptr<IVideoWriter> writer,
                     std::shared_ptr<IRecordingSettings> settings,
                     std::shared_ptr<IMainQueue> mainQueue);
    ~RecordingUseCase() override;

    void start() override;
    void startCamera() override { camera_->startSession(); }
    void stopCamera() override { camera_->stopSession(); }
    void configureCamera(const VideoConfiguration& configuration) override;
    void setFocus(CameraFocusMode mode) override { camera_->setFocusMode(mode); }
    void setCameraOrientation(CameraOrientation orientation) override {
        camera_->setOrientation(orientation);
    }
    void setDrawableSize(Size size) override;
    void draw(RenderCanvas canvas) override { render_->setCanvas(std::move(canvas)); }
    // Waits for a hand-over between two segments in progress: in the middle of one the writer
    // records nothing for a moment, and a stop asked then must still find the chain open.
    bool isRecording() const override;
    bool startRecording(const std::filesystem::path& fileURL) override;
    void stopRecording(StopCompletion completion) override;
    void setNextSegmentFolder(std::optional<std::filesystem::path> folder) override;
    void rollOver(bool startNext) override;
    void setHandoverHandler(HandoverHandler handler) override;
    SegmentChain chain() const override;
    std::optional<double> segmentElapsed() const override;
    double segmentSpeedUp() const override;
    std::uint64_t framesReceived() const override { return framesReceived_.load(); }
    bool writerFailed() const override { return writer_->isRecording() && writer_->hasFailed(); }
    void reopenMicrophone() override { camera_->reopenMicrophone(); }
    void setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) override;
    std::vector<TrackPoint> track(Date from, Date to) override;
    void setTimeLapse(bool on) override;
    bool isTimeLapseFile(const std::filesystem::path& file) const override;
    void setFixHandler(std::function<void(const Location&)> handler) override {
        fixHandler_ = std::move(handler);
    }

    // Seconds between the frames a time-lapse takes.
    static constexpr double kTimeLapseInterval = 1.0;
    // The full-rate moment a time-lapse keeps for the segment after it: an impact is told
    // about 0.2 s after the blow, and the half second before the blow is on film then.
    static constexpr double kPreRollSeconds = 1.0;
    static constexpr std::size_t kPreRollBytes = 160u << 20;

    // Waits until the work queued so far on the recording queue has run (tests, shutdown).
    void waitForQueue();

private:
    ConcurrentObservable<SampleBufferRef>::ValueHandler enqueueing(
        void (RecordingUseCase::*process)(const SampleBufferRef&));
    void processVideo(const SampleBufferRef& buffer);
    // `held`: the frame waited (the pre-roll, or frames that came while it was composed) and is
    // timed by its capture. Whether it went to the compositor.
    bool processFrame(const SampleBufferRef& buffer, bool held);
    // Hands the compositor the next held frame when it is free.
    void composeHeldFrames();
    Date wallTimeOf(double captured) const;
    void keepFix(const Location& location);
    void processAudio(const SampleBufferRef& buffer);
    // With segmentMutex_ held.
    // `firstCapture`: the segment begins with frames captured before now, from then on.
    bool startLocked(const std::filesystem::path& fileURL,
                     std::optional<double> firstCapture = std::nullopt);
    void configureCameraLocked(const VideoConfiguration& configuration);
    // With mutex_ held: whether the time-lapse takes the frame captured at `time`.
    bool takesTimeLapseFrameLocked(double time);
    void stopLocked(StopCompletion completion);
    void rollOverLocked(bool startNext, std::optional<double> firstCapture = std::nullopt);
    // `now` only where the main queue runs it and no lock is held; `queued` everywhere else.
    enum class Delivery { now, queued };
    void report(const SegmentHandover& handover, Delivery delivery);

    std::shared_ptr<ICameraSession> camera_;
    std::shared_ptr<IRender> render_;
    std::shared_ptr<ILocationService> location_;
    std::shared_ptr<IVideoWriter> writer_;
    std::shared_ptr<IRecordingSettings> settings_;
    // What the camera was last asked for: a segment that starts with other settings (changed
    // while the recorder ran) asks again first, so its writer and its frames agree.
    std::optional<VideoConfiguration> cameraConfiguration_;
    CaptureSampleBufferConverter converter_;
    // The subscriptions' identity; dropping it ends them.
    std::shared_ptr<int> observerToken_ = std::make_shared<int>();

    std::shared_ptr<IWallClock> clock_ = std::make_shared<SystemWallClock>();
    std::mutex trackMutex_;
    std::vector<TrackPoint> track_;  // the fixes since the oldest segment not yet registered

    // The open segment's clock.
    struct SegmentClock {
        std::optional<double> start;  // host time of its start; absent while none is open
        double speedUp = 1;           // seconds of the road a second of the file shows
        double timeLapseInterval = 0;
        double framePeriod = 1.0 / 30;
        std::optional<double> nextTimeLapseFrame;  // capture time the next taken frame is due
    };

    // Shared between the main thread and the recording queue.
    mutable std::mutex mutex_;
    Size drawableSize_;
    SegmentClock segmentClock_;
    // Whether the open segment is a time-lapse: a frame taken the other way, still being
    // composed when the mode changed, is not written into it.
    std::atomic<bool> writingTimeLapse_{false};
    // Starting and ending segments, from the main thread and the recording queue, one at a time;
    // the chain and the next folder are guarded by it.
    mutable std::mutex segmentMutex_;
    SegmentChain chain_;
    std::optional<std::filesystem::path> nextFolder_;
    bool timeLapse_ = false;  // guarded by segmentMutex_: how segments start
    // Guarded by segmentMutex_: the frames of the last moment of a time-lapse, and the frames
    // waiting for the compositor (oldest first) while the segment after it catches up with them.
    PreRoll preRoll_{kPreRollSeconds, kPreRollBytes};
    std::deque<SampleBufferRef> heldFrames_;
    bool catchingUp_ = false;
    // Guarded by segmentMutex_: the latest time-lapse segments, until they are registered.
    std::deque<std::filesystem::path> timeLapseFiles_;
    std::shared_ptr<IMainQueue> mainQueue_;
    HandoverHandler handoverHandler_;  // main queue
    std::atomic<std::uint64_t> framesReceived_{0};
    std::function<void(const CaptureFault&)> captureFaultHandler_;  // main thread
    std::function<void(const Location&)> fixHandler_;               // main thread

    // Last, so that it stops (finishing the queued frames) before the rest goes.
    std::unique_ptr<SerialQueue> dispatchQueue_;
};

}  // namespace trovix
