#include "Engine/RecordingUseCase.h"

#include <algorithm>
#include <utility>

#include "Platform/Clock/MediaClock.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

RecordingUseCase::RecordingUseCase(std::shared_ptr<ICameraSession> camera,
                                   std::shared_ptr<IRender> render,
                                   std::shared_ptr<ILocationService> location,
                                   std::shared_ptr<IVideoWriter> writer,
                                   std::shared_ptr<IRecordingSettings> settings,
                                   std::shared_ptr<IMainQueue> mainQueue)
    : camera_(std::move(camera)),
      render_(std::move(render)),
      location_(std::move(location)),
      writer_(std::move(writer)),
      settings_(std::move(settings)),
      converter_(camera_->pixelFormat()),
      mainQueue_(std::move(mainQueue)),
      dispatchQueue_(std::make_unique<SerialQueue>("com.quillmoor.RecordingUseCase")) {}

RecordingUseCase::~RecordingUseCase() {
    camera_->captureFaultObserver().unsubscribe(observerToken_);
    camera_->audioBufferObserver().unsubscribe(observerToken_);
    camera_->videoBufferObserver().unsubscribe(observerToken_);
    location_->locationObserver().unsubscribe(observerToken_);
    dispatchQueue_.reset();
}

void RecordingUseCase::setDrawableSize(Size size) {
    std::lock_guard lock(mutex_);
    drawableSize_ = size;
}

// A handler for camera buffers (capture thread) that only hands them to the recording queue.
ConcurrentObservable<SampleBufferRef>::ValueHandler RecordingUseCase::enqueueing(
    void (RecordingUseCase::*process)(const SampleBufferRef&)) {
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    return [weakSelf, process](const SampleBufferRef& buffer) {
        if (auto self = weakSelf.lock()) {
            self->dispatchQueue_->async([weakSelf, process, buffer] {
                if (auto self = weakSelf.lock()) {
                    ((*self).*process)(buffer);
                }
            });
        }
    };
}

void RecordingUseCase::start() {
    camera_->audioBufferObserver().subscribe(observerToken_, true,
                                             enqueueing(&RecordingUseCase::processAudio));
    camera_->videoBufferObserver().subscribe(observerToken_, true,
                                             enqueueing(&RecordingUseCase::processVideo));
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    camera_->captureFaultObserver().subscribe(
        observerToken_, ObservableSubscriptionType::defaultType, false,
        Observable<CaptureFault>::ValueHandler([weakSelf](const CaptureFault& fault) {
            auto self = weakSelf.lock();
            if (self && self->captureFaultHandler_) {
                self->captureFaultHandler_(fault);
            }
        }));
    location_->startLocationTracking();
    location_->locationObserver().subscribe(
        observerToken_, ObservableSubscriptionType::defaultType, true,
        Observable<Location>::Handler([weakSelf](const ObservableResult<Location>& result) {
            if (auto self = weakSelf.lock()) {
                const auto location = result.isSuccess() ? result.value() : std::nullopt;
                self->render_->updateLocation(location);
                if (location) {
                    self->keepFix(*location);
                    if (self->fixHandler_) {
                        self->fixHandler_(*location);
                    }
                }
            }
        }));
}

void RecordingUseCase::keepFix(const Location& location) {
    constexpr double kKeptSeconds = 2 * 3600;  // a preview left on for hours stays bounded
    const Date now = clock_->now();
    std::lock_guard lock(trackMutex_);
    track_.push_back({now, location});
    if (track_.front().time.timeIntervalSinceReferenceDate <
        now.timeIntervalSinceReferenceDate - kKeptSeconds) {
        std::erase_if(track_, [&](const TrackPoint& point) {
            return point.time.timeIntervalSinceReferenceDate <
                   now.timeIntervalSinceReferenceDate - kKeptSeconds;
        });
    }
}

std::vector<TrackPoint> RecordingUseCase::track(Date from, Date to) {
    std::lock_guard lock(trackMutex_);
    std::erase_if(track_, [&](const TrackPoint& point) { return point.time < from; });
    std::vector<TrackPoint> points;
    for (const TrackPoint& point : track_) {
        if (point.time <= to) {
            points.push_back(point);
        }
    }
    return points;
}

// Recording queue.
void RecordingUseCase::processVideo(const SampleBufferRef& buffer) {
    if (!buffer || !buffer->presentationTime) {
        return;
    }
    ++framesReceived_;
    bool behindHeldFrames = false;
    {
        std::lock_guard segment(segmentMutex_);
        behindHeldFrames = catchingUp_;
        if (behindHeldFrames) {
            // Behind the held frames, in capture order; a picture the camera draws into again
            // is copied so that waiting holds up no camera.
            heldFrames_.push_back(buffer->planesWritable ? buffer
                                                         : SampleBuffer::videoCopy(*buffer));
        }
    }
    if (behindHeldFrames) {
        composeHeldFrames();
        return;
    }
    processFrame(buffer, false);
}

void RecordingUseCase::composeHeldFrames() {
    for (;;) {
        SampleBufferRef next;
        {
            std::lock_guard segment(segmentMutex_);
            // One at a time: a frame given while the compositor is busy would be dropped.
            if (!catchingUp_ || render_->isComposing()) {
                return;
            }
            if (heldFrames_.empty()) {
                catchingUp_ = false;  // the last held frame is composed: live frames again
                return;
            }
            next = std::move(heldFrames_.front());
            heldFrames_.pop_front();
        }
        if (processFrame(next, true)) {
            return;  // its completion asks for the next one
        }
    }
}

Date RecordingUseCase::wallTimeOf(double captured) const {
    return Date{clock_->now().timeIntervalSinceReferenceDate - (MediaClock::now() - captured)};
}

bool RecordingUseCase::processFrame(const SampleBufferRef& buffer, bool held) {
    const double captured = *buffer->presentationTime;
    Size drawableSize;
    bool forTimeLapse = false;
    {
        // Held for the whole check, so a hand-over started elsewhere (the main queue ends a late
        // segment) is waited for: between its two steps the writer takes nothing.
        std::lock_guard segment(segmentMutex_);
        SegmentClock clock;
        {
            std::lock_guard lock(mutex_);
            drawableSize = drawableSize_;
            clock = segmentClock_;
        }
        // Before the frame is composed: the frame that reaches the length opens the next one
        // (a held frame's segment begins at its capture, as it is timed).
        if (clock.start && writer_->isRecording() &&
            (captured - *clock.start) / clock.speedUp >= settings_->segmentLength()) {
            rollOverLocked(true, held ? std::optional(captured) : std::nullopt);
        }
        // A time-lapse leaves the frames between the ones it takes alone: neither converted
        // nor composed, the live view included; the last moment of them is kept.
        if (writer_->isRecording()) {
            std::lock_guard lock(mutex_);
            if (segmentClock_.timeLapseInterval > 0) {
                const bool taken = takesTimeLapseFrameLocked(captured);
                preRoll_.keep(buffer, taken);
                if (!taken) {
                    return false;
                }
                forTimeLapse = true;
            }
        }
    }
    auto converted = converter_.convert(buffer);
    auto* textures = std::get_if<std::vector<PlaneTexture>>(&converted);
    if (!textures) {
        return false;
    }
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    auto completion = [weakSelf, forTimeLapse, held,
                       captured](std::shared_ptr<const ITexture> composed) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // A time-lapse frame still being composed when the time-lapse ended stays out of the
        // full-rate segment: it is among the held frames, which come first. A full-rate frame
        // that the time-lapse's start overtook is its first frame.
        if (composed && self->writer_->isRecording() &&
            !(forTimeLapse && !self->writingTimeLapse_.load())) {
            if (held) {
                self->writer_->writeVideoCaptured(composed, captured);
            } else {
                self->writer_->writeVideo(composed);
            }
        }
        if (held) {
            self->dispatchQueue_->async([weakSelf] {
                if (auto self = weakSelf.lock()) {
                    self->composeHeldFrames();
                }
            });
        }
    };
    if (held) {
        render_->renderCaptured(*textures, settings_->displayConfiguration(), drawableSize,
                                wallTimeOf(captured), std::move(completion));
    } else {
        render_->render(*textures, settings_->displayConfiguration(), drawableSize,
                        std::move(completion));
    }
    return true;
}

// The frames due one interval after another on the capture clock, each within half a frame
// of its time; after a gap (a stalled camera) the count starts again from the frame that came.
bool RecordingUseCase::takesTimeLapseFrameLocked(double time) {
    auto& clock = segmentClock_;
    if (clock.nextTimeLapseFrame && time + clock.framePeriod / 2 < *clock.nextTimeLapseFrame) {
        return false;
    }
    double next = clock.nextTimeLapseFrame.value_or(time) + clock.timeLapseInterval;
    if (next <= time) {
        next = time + clock.timeLapseInterval;
    }
    clock.nextTimeLapseFrame = next;
    return true;
}

// Recording queue.
void RecordingUseCase::processAudio(const SampleBufferRef& buffer) {
    if (buffer && writer_->isRecording()) {
        writer_->writeAudio(*buffer);
    }
}

bool RecordingUseCase::isRecording() const {
    std::lock_guard segment(segmentMutex_);
    return writer_->isRecording();
}

bool RecordingUseCase::startRecording(const std::filesystem::path& fileURL) {
    std::lock_guard segment(segmentMutex_);
    if (!startLocked(fileURL)) {
        return false;
    }
    chain_ = {fileURL, std::nullopt};
    return true;
}

void RecordingUseCase::stopRecording(StopCompletion completion) {
    std::lock_guard segment(segmentMutex_);
    stopLocked(std::move(completion));
    chain_ = {};
    preRoll_.clear();
    heldFrames_.clear();
    catchingUp_ = false;
}

void RecordingUseCase::setNextSegmentFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard segment(segmentMutex_);
    nextFolder_ = std::move(folder);
}

void RecordingUseCase::rollOver(bool startNext) {
    std::lock_guard segment(segmentMutex_);
    rollOverLocked(startNext);
}

void RecordingUseCase::setHandoverHandler(HandoverHandler handler) {
    handoverHandler_ = std::move(handler);
}

SegmentChain RecordingUseCase::chain() const {
    std::lock_guard segment(segmentMutex_);
    return chain_;
}

// Recording queue (a segment at its length) or main queue (a late segment, a lost camera).
void RecordingUseCase::rollOverLocked(bool startNext, std::optional<double> firstCapture) {
    if (!writer_->isRecording() || !chain_.current) {
        return;
    }
    // The writer finishes the old file on its own time, possibly before the next one has
    // started: whichever of the two comes second reports the hand-over, on the main queue.
    struct Pending {
        std::mutex mutex;
        SegmentHandover handover;
        bool finished = false;
        bool nextDecided = false;
    };
    auto pending = std::make_shared<Pending>();
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    stopLocked(
        [weakSelf, pending](const std::filesystem::path& file, std::optional<double> duration) {
            bool complete = false;
            {
                std::lock_guard lock(pending->mutex);
                pending->handover.finished = file;
                pending->handover.duration = duration;
                pending->finished = true;
                complete = pending->nextDecided;
            }
            // The writer calls this on the main queue, and the stop that may follow this
            // segment's is already queued behind it: the hand-over is delivered here and now,
            // so the segment is registered before recording can be reported stopped.
            auto self = weakSelf.lock();
            if (self && complete) {
                self->report(pending->handover, Delivery::now);
            }
        });
    std::optional<std::filesystem::path> next;
    if (startNext && nextFolder_) {
        // Named for its first picture, which may be a held one.
        const auto file =
            *nextFolder_ /
            Record::fileName(firstCapture ? wallTimeOf(*firstCapture) : clock_->now(), 0);
        if (startLocked(file, firstCapture)) {
            next = file;
        }
    }
    chain_ = {next, chain_.current};
    bool complete = false;
    {
        std::lock_guard lock(pending->mutex);
        pending->handover.next = next;
        pending->nextDecided = true;
        complete = pending->finished;
    }
    if (complete) {
        report(pending->handover, Delivery::queued);  // the segment lock is held here
    }
}

void RecordingUseCase::report(const SegmentHandover& handover, Delivery delivery) {
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    auto deliver = [weakSelf, handover] {
        auto self = weakSelf.lock();
        if (self && self->handoverHandler_) {
            self->handoverHandler_(handover);
        }
    };
    if (mainQueue_ && (delivery == Delivery::queued || !mainQueue_->isCurrent())) {
        mainQueue_->async(std::move(deliver));
    } else {
        deliver();
    }
}

void RecordingUseCase::configureCamera(const VideoConfiguration& configuration) {
    std::lock_guard segment(segmentMutex_);
    configureCameraLocked(configuration);
}

void RecordingUseCase::configureCameraLocked(const VideoConfiguration& configuration) {
    cameraConfiguration_ = configuration;
    camera_->configure(configuration);
}

void RecordingUseCase::setTimeLapse(bool on) {
    std::lock_guard segment(segmentMutex_);
    if (std::exchange(timeLapse_, on) == on) {
        return;
    }
    auto preRoll = preRoll_.take();
    if (on || preRoll.empty() || !writer_->isRecording()) {
        rollOverLocked(true);  // nothing while no segment is open
        return;
    }
    // The full-rate segment begins with the time-lapse's last moment, composed one frame after
    // another on the recording queue, with the frames that come meanwhile behind them.
    const double firstCapture = *preRoll.front()->presentationTime;
    heldFrames_.insert(heldFrames_.begin(), std::make_move_iterator(preRoll.begin()),
                       std::make_move_iterator(preRoll.end()));
    catchingUp_ = true;
    rollOverLocked(true, firstCapture);
    std::weak_ptr<RecordingUseCase> weakSelf = weak_from_this();
    dispatchQueue_->async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->composeHeldFrames();
        }
    });
}

bool RecordingUseCase::isTimeLapseFile(const std::filesystem::path& file) const {
    std::lock_guard segment(segmentMutex_);
    return std::find(timeLapseFiles_.begin(), timeLapseFiles_.end(), file) != timeLapseFiles_.end();
}

bool RecordingUseCase::startLocked(const std::filesystem::path& fileURL,
                                   std::optional<double> firstCapture) {
    if (writer_->isRecording()) {
        return false;
    }
    VideoConfiguration configuration = settings_->videoConfiguration();
    if (timeLapse_) {
        configuration.timeLapseInterval = kTimeLapseInterval;
        configuration.isAudioEnabled = false;  // a second of sound a minute says nothing
    }
    if (!cameraConfiguration_ || cameraConfiguration_->resolution != configuration.resolution ||
        cameraConfiguration_->frameRate != configuration.frameRate) {
        configureCameraLocked(configuration);
    }
    writingTimeLapse_ = configuration.isTimeLapse();
    if (!(firstCapture ? writer_->startFrom(fileURL, configuration, *firstCapture)
                       : writer_->start(fileURL, configuration))) {
        return false;
    }
    if (configuration.isTimeLapse()) {
        // A segment is registered seconds after it ends; a few are plenty.
        constexpr std::size_t kRemembered = 8;
        timeLapseFiles_.push_back(fileURL);
        if (timeLapseFiles_.size() > kRemembered) {
            timeLapseFiles_.pop_front();
        }
        // Said beside it from the start, so that a time-lapse cut off by a power cut is named
        // for the road it shows when the loop is next read; its registration rewrites it. The
        // writer's own thread creates the movie, maybe after this runs: the folder is what
        // must still be there (a card pulled out takes it).
        if (mainQueue_) {
            mainQueue_->async([fileURL, speedUp = configuration.speedUp()] {
                std::error_code error;
                if (std::filesystem::is_directory(fileURL.parent_path(), error)) {
                    GpxTrack::write(GpxTrack::fileFor(fileURL), {}, {}, true, speedUp);
                }
            });
        }
    }
    std::lock_guard lock(mutex_);
    segmentClock_ = {};
    segmentClock_.start = firstCapture.value_or(MediaClock::now());
    segmentClock_.speedUp = configuration.speedUp();
    segmentClock_.timeLapseInterval = configuration.timeLapseInterval;
    segmentClock_.framePeriod =
        1.0 / static_cast<double>(std::max<std::int64_t>(1, configuration.frameRate));
    return true;
}

void RecordingUseCase::stopLocked(StopCompletion completion) {
    if (!writer_->isRecording()) {
        return;
    }
    std::optional<double> duration;
    {
        std::lock_guard lock(mutex_);
        if (const auto startTime = std::exchange(segmentClock_.start, std::nullopt)) {
            // Measured as the segment ends, not when its file is complete: its last pictures
            // may still be in the encoder, and the file's finishing holds no road.
            duration = MediaClock::now() - *startTime;
        }
    }
    // The segment's own length travels with it: the next segment may have begun before this
    // one is finished.
    writer_->stop(
        [duration, completion = std::move(completion)](const std::filesystem::path& file) {
            if (completion) {
                completion(file, duration);
            }
        });
}

std::optional<double> RecordingUseCase::segmentElapsed() const {
    std::lock_guard lock(mutex_);
    if (!segmentClock_.start) {
        return std::nullopt;
    }
    return (MediaClock::now() - *segmentClock_.start) / segmentClock_.speedUp;
}

double RecordingUseCase::segmentSpeedUp() const {
    std::lock_guard lock(mutex_);
    return segmentClock_.speedUp;
}

void RecordingUseCase::setCaptureFaultHandler(std::function<void(const CaptureFault&)> handler) {
    captureFaultHandler_ = std::move(handler);
}

void RecordingUseCase::waitForQueue() {
    dispatchQueue_->sync([] {});
}

}  // namespace trovix
