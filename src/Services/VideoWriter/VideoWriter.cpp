/*
 * Writes video segments one at a time through asset writers made by a factory, giving each frame
 * its time. Opening a segment publishes a session, which holds the writer, the start time and the
 * longest waits; the frame and sound calls load that session on their own threads and hold it
 * while they work. Stopping clears the recording flag and lets the writer finish in its own time,
 * so the next segment may open before the last one is done. Completions wait in a queue in the
 * order of the stops and are then passed to the main queue.
 */
#include "Services/VideoWriter/VideoWriter.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "Core/Logging/LogMacros.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Graphics/I420Image.h"

namespace trovix {
namespace {

// An opening slower than this is said: the time the recording queue stood still.
constexpr long long kSlowOpeningMs = 20;

}  // namespace

// An empty `hostClock` falls back to the media clock. The clock sets session starts and the times
// of frames that bring none; the waits told in the log are measured with the steady clock instead.
VideoWriter::VideoWriter(std::shared_ptr<ILogWriter> logger,
                         std::shared_ptr<const IDeviceConfig> deviceConfig,
                         std::shared_ptr<IAssetWriterFactory> writers,
                         std::shared_ptr<IMainQueue> mainQueue, HostClock hostClock)
    : logger_(std::move(logger)),
      deviceConfig_(std::move(deviceConfig)),
      writers_(std::move(writers)),
      mainQueue_(std::move(mainQueue)),
      hostClock_(hostClock ? std::move(hostClock) : HostClock(&MediaClock::now)) {}

AssetVideoSettings VideoWriter::videoSettings(const VideoConfiguration& config, VideoCodec codec) {
    const FrameSize size = frameSize(config.resolution);
    AssetVideoSettings settings;
    settings.codec = codec;
    settings.width = size.width;
    settings.height = size.height;
    settings.averageBitRate = config.bitRate();
    // The interval is counted in frames, so 30 at 30 frames a second makes one second.
    settings.maxKeyFrameInterval = static_cast<int>(config.frameRate);  // a key frame a second
    settings.expectedSourceFrameRate = static_cast<int>(config.frameRate);
    settings.expectedDuration = config.segmentLength;
    settings.speedUp = config.speedUp();
    return settings;
}

AssetAudioSettings VideoWriter::audioSettings() {
    return AssetAudioSettings{1, 44100, 64000};
}

bool VideoWriter::start(const std::filesystem::path& fileURL, const VideoConfiguration& config) {
    return open(fileURL, config, std::nullopt);
}

bool VideoWriter::startFrom(const std::filesystem::path& fileURL, const VideoConfiguration& config,
                            double firstCapture) {
    return open(fileURL, config, firstCapture);
}

// The shared path of `start` and `startFrom`. While a segment is open it returns false and leaves
// that segment as it is; if the factory gives no writer, the flag stays down and the result is
// false too.
bool VideoWriter::open(const std::filesystem::path& fileURL, const VideoConfiguration& config,
                       std::optional<double> firstCapture) {
    if (isRecording_) {
        return false;
    }
    std::string error;
    const auto opening = std::chrono::steady_clock::now();
    auto writer = std::shared_ptr<IAssetWriter>(writers_->make(
        fileURL, videoSettings(config, deviceConfig_->supportedVideoCodec()),
        config.isAudioEnabled ? std::optional(audioSettings()) : std::nullopt, error));
    // Creating the file waits on the volume: a card busy with its own writes holds the thread
    // that starts the segment, and with it the frames behind it.
    const auto openingMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - opening)
                               .count();
    if (openingMs >= kSlowOpeningMs) {
        TROVIX_LOG_WARNING(logger_, "Opening " + fileURL.filename().string() + " took " +
                                        std::to_string(openingMs) + " ms");
    }
    if (!writer) {
        TROVIX_LOG_ERROR(logger_, "Failed to init writer with " + error);
    } else {
        auto session = std::make_shared<Session>();
        session->writer = writer;
        // Only a time-lapse gets a period, and `frameTime` tells the two kinds of segment apart by
        // it. The lower bound of 1 keeps a frame rate of zero from dividing by zero.
        if (config.isTimeLapse()) {
            session->framePeriod =
                1.0 / static_cast<double>(std::max<std::int64_t>(1, config.frameRate));
        }
        writer->startWriting();
        // With a first capture time the session begins there, so pictures taken before this call
        // do not fall ahead of its start.
        session->start = firstCapture.value_or(hostClock_());
        writer->startSession(session->start);
        // Stored after the writer has started its session, and before the flag goes up: a thread
        // that loads this session finds a writer that has already begun, and one that sees the
        // flag down drops its frame.
        session_.store(session);
        isRecording_ = true;
    }
    TROVIX_LOG_INFO(logger_, std::string("Started ") + (isRecording_ ? "true" : "false") +
                                 " in file " + fileURL.filename().string());
    return isRecording_;
}

// In a time-lapse the capture time is ignored and frames are spaced evenly: with a start of 100 s
// and 30 frames a second, the fourth frame gets 100 + 3/30 = 100.1 s. The count goes up with every
// call in that mode, so call this only for a frame about to be appended; a dropped one then leaves
// no hole.
double VideoWriter::frameTime(Session& session, std::optional<double> captureTime) const {
    if (session.framePeriod <= 0) {
        return captureTime.value_or(hostClock_());
    }
    return session.start + static_cast<double>(session.framesTimed++) * session.framePeriod;
}

void VideoWriter::writeVideo(const std::shared_ptr<const ITexture>& frame) {
    write(frame, std::nullopt);
}

void VideoWriter::writeVideoCaptured(const std::shared_ptr<const ITexture>& frame,
                                     double captureTime) {
    write(frame, captureTime);
}

// A failed exchange reloads `seen`, so the loop ends once another thread has stored a longer time:
// of 7 ms and 10 ms arriving together, 10 ms stays.
void VideoWriter::keepLongest(std::atomic<double>& longest, double seconds) {
    double seen = longest.load();
    while (seconds > seen && !longest.compare_exchange_weak(seen, seconds)) {
    }
}

void VideoWriter::write(const std::shared_ptr<const ITexture>& frame,
                        std::optional<double> captureTime) {
    // This copy keeps the session and its writer alive to the end of the call, even if the segment
    // is finished and cleared meanwhile.
    const auto session = session_.load();
    const auto writer = session ? session->writer : nullptr;
    if (!isRecording_ || !writer || !frame) {
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    // Measures in its destructor, so each return below is counted, dropped frames included. It is
    // declared after `session` and thus destroyed before it, which keeps the reference to
    // `longestVideoCall` valid.
    struct Timed {
        std::chrono::steady_clock::time_point began;
        std::atomic<double>& longest;
        ~Timed() {
            keepLongest(
                longest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        }
    } timed{began, session->longestVideoCall};
    const ITexture& texture = *frame;
    if (!writer->waitUntilReadyForVideo()) {
        return;  // the writer failed or the segment is finishing: the frame goes
    }
    // A composed frame in memory is read where it is: the writer converts it during
    // appendVideo, or, composed in the encoder's layout, holds it until the encoder has read it
    // (the compositor takes another frame from its pool meanwhile), so it is never copied.
    const I420Image* planes = texture.i420();
    const std::uint8_t* packed = texture.packedBytes();
    if (planes || packed) {
        auto view = std::make_shared<PixelBuffer>();
        view->width = texture.width();
        view->height = texture.height();
        // The planes win when a texture offers both layouts.
        if (planes) {
            // Only read (IAssetWriter::appendVideo).
            view->data = const_cast<std::uint8_t*>(planes->y());
            view->bytesPerRow = static_cast<std::size_t>(view->width);
            view->u = planes->u();
            view->v = planes->v();
            view->chromaBytesPerRow = static_cast<std::size_t>(planes->chromaWidth());
            // Holds the frame for as long as the view lives, since the encoder may read the planes
            // after this call has returned.
            view->keeper = frame;
        } else {
            // Four bytes a pixel, with no padding between rows. No keeper is set here, so the
            // bytes are lent for the length of `appendVideo`.
            view->data = const_cast<std::uint8_t*>(packed);
            view->bytesPerRow = static_cast<std::size_t>(view->width) * 4;
        }
        if (view->width != writer->videoWidth() || view->height != writer->videoHeight()) {
            TROVIX_LOG_INFO(logger_, "Invalid frame size");
            return;
        }
        writer->appendVideo(view, frameTime(*session, captureTime));
        return;
    }
    // Reached when the texture has no bytes to read in place: its pixels are copied into a buffer
    // from the writer.
    const auto picture = writer->makePixelBuffer();
    if (!picture) {
        TROVIX_LOG_INFO(logger_,
                        "Could not get pixel buffer from asset writer input; dropping frame...");
        return;
    }
    const int width = texture.width();
    // A picture of another size would not fit the pool's buffers (and a taller one would
    // overrun them): it is dropped, not squeezed in.
    if (picture->bytesPerRow != static_cast<std::size_t>(width) * 4 ||
        texture.height() != picture->height) {
        TROVIX_LOG_INFO(logger_, "Invalid frame size");
        return;
    }
    texture.getBytes(picture->data, picture->bytesPerRow);
    writer->appendVideo(picture, frameTime(*session, captureTime));
}

// Sound is passed on with the timing it came with; `frameTime` is for pictures alone. The wait is
// noted even when the writer was not ready and the sample is dropped.
void VideoWriter::writeAudio(const SampleBuffer& sampleBuffer) {
    const auto session = session_.load();
    const auto writer = session ? session->writer : nullptr;
    if (!isRecording_ || !writer || !writer->hasAudio()) {
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    if (writer->waitUntilReadyForAudio()) {
        writer->appendAudio(sampleBuffer);
    }
    keepLongest(session->longestAudioCall,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// False when there is no session. After `stop` the session stays until its writer has finished, so
// a failure can still be seen in that time.
bool VideoWriter::hasFailed() const {
    const auto session = session_.load();
    return session && session->writer->status() == AssetWriterStatus::failed;
}

// When nothing is being recorded the call returns without running `completion`, so a caller must
// not count on hearing back from a second stop.
void VideoWriter::stop(Completion completion) {
    // One step: of a user's stop and the segment clock's stop arriving together, only one
    // finishes the segment.
    if (!isRecording_.exchange(false)) {
        return;
    }
    const auto session = session_.load();
    if (!session) {
        return;
    }
    const auto& writer = session->writer;
    const auto url = writer->outputURL();
    // Cuts to a tenth of a millisecond without rounding: 0.01234 s becomes 123 tenths, written
    // "12.3".
    const auto milliseconds = [](double seconds) {
        return std::to_string(static_cast<long long>(seconds * 1e4) / 10) + "." +
               std::to_string(static_cast<long long>(seconds * 1e4) % 10);
    };
    TROVIX_LOG_INFO(logger_, "Segment " + url.filename().string() + ": a frame waited up to " +
                                 milliseconds(session->longestVideoCall.load()) +
                                 " ms for the writer, sound up to " +
                                 milliseconds(session->longestAudioCall.load()) + " ms");
    std::uint64_t sequence = 0;
    {
        // The place in the queue is taken before `finishWriting` is called, because its callback
        // may come on another thread at once and `finished` has to find the entry.
        std::lock_guard lock(finishingMutex_);
        sequence = nextSequence_++;
        finishing_.push_back({sequence, false, nullptr});
    }
    writer->markVideoFinished();
    writer->markAudioFinished();
    // Weak, so that a slow finish does not keep this object alive. It needs the object to be owned
    // by a `shared_ptr`; otherwise the pointer is empty and the callback takes the path for a
    // writer that is gone.
    std::weak_ptr<VideoWriter> weakSelf = weak_from_this();
    // Serves only to compare addresses in the callback and is not read through there.
    const Session* finishing = session.get();
    writer->finishWriting([weakSelf, finishing, url, sequence, completion = std::move(completion),
                           mainQueue = mainQueue_] {
        IMainQueue::Task deliver = [completion, url] {
            if (completion) {
                completion(url);
            }
        };
        // With the object gone its queue is gone too, so the completion goes straight to the main
        // queue, without waiting for earlier segments.
        auto self = weakSelf.lock();
        if (!self) {
            mainQueue->async(std::move(deliver));
            return;
        }
        // Only this segment's writer goes: the next segment may already have started and must
        // keep its own.
        auto current = self->session_.load();
        if (current.get() == finishing) {
            // An exchange and not a plain store: if a new segment is opened between the load and
            // this line, the exchange fails and the new session stays.
            self->session_.compare_exchange_strong(current, nullptr);
        }
        TROVIX_LOG_INFO(self->logger_, "Writing stopped");
        self->finished(sequence, std::move(deliver));
    });
}

// Marks one segment as done, then releases those at the front that are ready. If segments 7 and 8
// are stopped in that order and 8 finishes first, it waits here; when 7 finishes, both go, 7 ahead
// of 8.
void VideoWriter::finished(std::uint64_t sequence, IMainQueue::Task deliver) {
    std::vector<IMainQueue::Task> ready;
    {
        std::lock_guard lock(finishingMutex_);
        for (auto& entry : finishing_) {
            if (entry.sequence == sequence) {
                entry.done = true;
                entry.deliver = std::move(deliver);
            }
        }
        while (!finishing_.empty() && finishing_.front().done) {
            ready.push_back(std::move(finishing_.front().deliver));
            finishing_.pop_front();
        }
    }
    // Posted after the lock is released, so a completion that calls `stop` again cannot block on
    // the same mutex, whenever the queue runs it.
    for (auto& task : ready) {
        mainQueue_->async(std::move(task));
    }
}

}  // namespace trovix
