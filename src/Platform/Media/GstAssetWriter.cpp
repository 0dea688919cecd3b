#include "Platform/Media/GstAssetWriter.h"

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>
#include <libyuv/convert.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Logging/LogMacros.h"
#include "Platform/Media/GstBusWait.h"
#include "Platform/Media/GstEncoderChoice.h"
#include "Platform/Media/GstEncoderStage.h"
#include "Platform/Media/GstInit.h"
#include "Platform/Media/GstSegmentFileSink.h"

namespace trovix {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Pictures the pool hands out at once; more are refused (the frame is then dropped).
constexpr std::size_t kMaxPixelBuffers = 8;
// The muxer takes from its tracks in time order, each straight from its source's own queue
// (a queue element in between would only add a thread and two hand-offs to every picture and
// every block of sound). Coded pictures queue without limit (they are small, and the encoder's
// thread must never wait on the file); sound waits up to these bytes, 5 s of 48-kHz stereo,
// before the recording queue holds it back. Sound that falls behind is filled with silence.
constexpr guint64 kSoundQueueBytes = 48000 * 2 * sizeof(std::int16_t) * 5;
constexpr double kAudioLagBeforeFilling = 1.0;  // seconds
constexpr double kAudioFillMargin = 0.5;        // seconds left for late samples to arrive
constexpr double kLargestSoundHole = 0.02;      // seconds; clock jitter below it is no hole
// How long finishing may take before the file is closed as it is.
constexpr auto kFinishTimeout = std::chrono::seconds(20);
// What the file's writer may hold behind the muxer: this many seconds of the segment's bit
// rate, and never less than the floor. A card slower than that for longer has frames refused
// before they are encoded (counted and said) rather than memory filling up.
constexpr double kBacklogSeconds = 8;
constexpr std::uint64_t kBacklogFloor = 16ull << 20;
// A segment's room on a FAT or exFAT card: its bit rate over its length, a quarter more for a
// bit rate that runs over, and the index reserved at its head.
constexpr double kReservationMargin = 1.25;
constexpr std::uint64_t kReservationExtra = 2ull << 20;

// Everything the pipeline's threads touch; shared with them so that the writer object may go
// away (even from one of those threads) while they finish.
struct WriterCore : std::enable_shared_from_this<WriterCore> {
    std::shared_ptr<ILogWriter> logger;
    std::filesystem::path url;
    AssetVideoSettings video;
    bool withAudio = false;

    GstElement* pipeline = nullptr;    // the muxer and the sound's encoder
    GstAppSrc* videoSource = nullptr;  // coded pictures from the stage
    GstAppSrc* audioSource = nullptr;
    std::shared_ptr<GstEncoderStages> stages;
    std::vector<std::string> encoders;       // to try, in order, when a stage is started
    std::shared_ptr<GstEncoderStage> stage;  // guarded by mutex once writing: the encoder
    GstEncoderStage::Segment segment = 0;    // guarded by mutex once writing: the file on it

    std::mutex codedMutex;         // the stage writes coded pictures from its own thread
    GstCaps* codedCaps = nullptr;  // guarded by codedMutex: announced on videoSource
    bool codedEnded = false;       // guarded by codedMutex: end of stream sent on videoSource

    std::mutex mutex;
    std::condition_variable changed;
    bool videoFinished = false;                             // guarded by mutex
    bool audioFinished = false;                             // guarded by mutex
    bool finishRequested = false;                           // guarded by mutex
    bool stopRequested = false;                             // guarded by mutex
    AssetWriterStatus status = AssetWriterStatus::unknown;  // guarded by mutex
    std::function<void()> onFinished;                       // guarded by mutex
    double sessionStart = 0;
    std::mutex audioMutex;     // the sound track is fed from the audio and the video thread
    int audioRate = 0;         // guarded by audioMutex: rate announced in the source's caps
    int audioChannels = 1;     // guarded by audioMutex
    double audioEnd = 0;       // guarded by audioMutex: file time the sound track reaches
    double videoEnd = 0;       // guarded by audioMutex: file time the picture reaches
    bool audioClosed = false;  // guarded by audioMutex: end of stream sent on the sound track

    std::atomic<std::uint64_t> framesAppended{0};
    std::shared_ptr<SegmentFile> file;
    // Frames and blocks of sound refused while the card was behind by the file's whole backlog.
    std::atomic<std::uint64_t> framesRefused{0};
    std::atomic<std::uint64_t> soundRefused{0};
    std::vector<std::unique_ptr<std::uint8_t[]>> freePictures;  // guarded by mutex
    std::size_t picturesOut = 0;                                // guarded by mutex

    ~WriterCore() {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
        if (codedCaps != nullptr) {
            gst_caps_unref(codedCaps);
        }
        if (videoSource != nullptr) {
            gst_object_unref(videoSource);
        }
        if (audioSource != nullptr) {
            gst_object_unref(audioSource);
        }
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
    }

    void sourceLevelChanged() { changed.notify_all(); }

    // Attaches the file to the recording's encoder (or a new one); false with `error` set when
    // no encoder opens. The stage holds the core until the file's pictures are all written.
    bool joinStage(std::string& error) {
        auto self = shared_from_this();
        GstEncoderStage::Output output;
        output.write = [self](GstBuffer* coded, GstCaps* caps) { self->writeCoded(coded, caps); };
        output.end = [self] { self->endCoded(); };
        output.fail = [self](const std::string& reason) { self->fail(reason); };
        auto joined = stages->join(encoders, video, url.filename().string(), std::move(output),
                                   segment, error);
        if (!joined) {
            return false;
        }
        stage = std::move(joined);
        return true;
    }

    // A coded picture from the stage, in this file's time.
    void writeCoded(GstBuffer* coded, GstCaps* caps) {
        std::lock_guard lock(codedMutex);
        if (codedEnded) {
            gst_buffer_unref(coded);
            return;
        }
        if (caps != nullptr && (codedCaps == nullptr || !gst_caps_is_equal(caps, codedCaps))) {
            gst_caps_replace(&codedCaps, caps);
            gst_app_src_set_caps(videoSource, caps);
        }
        if (gst_app_src_push_buffer(videoSource, coded) == GST_FLOW_OK) {
            ++framesAppended;
        }
    }

    // Every picture of the file is written: the picture track ends.
    void endCoded() {
        std::lock_guard lock(codedMutex);
        if (!codedEnded) {
            codedEnded = true;
            gst_app_src_end_of_stream(videoSource);
        }
    }

    void fail(const std::string& message) {
        {
            std::lock_guard lock(mutex);
            if (status == AssetWriterStatus::failed) {
                return;
            }
            status = AssetWriterStatus::failed;
        }
        changed.notify_all();
        TROVIX_LOG_ERROR(logger, "Writing " + url.filename().string() + " failed: " + message);
    }

    // Ready when the track's source queue has room. The queue level is read directly; the
    // need-data signal only wakes the wait up sooner, it is not relied upon.
    bool waitUntilReady(bool video) {
        const guint64 limit = video ? 0 : gst_app_src_get_max_bytes(audioSource);
        std::unique_lock lock(mutex);
        for (;;) {
            const bool finished = video ? videoFinished : audioFinished;
            if (finished || status == AssetWriterStatus::failed) {
                return false;
            }
            if (file->overLimit()) {
                refuseForCard(video);
                return false;
            }
            if (video ? stage->hasRoom()
                      : gst_app_src_get_current_level_bytes(audioSource) < limit) {
                return true;
            }
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    // The card has not taken the file's backlog yet: what comes meanwhile is refused before it
    // is encoded, so that neither the recording's threads nor its memory wait on the card. The
    // first refusal of a file is said at once, the count when the file completes.
    void refuseForCard(bool video) {
        const auto refused = video ? framesRefused++ : soundRefused++;
        if (refused == 0) {
            TROVIX_LOG_WARNING(logger, "Writing " + url.filename().string() + ": the volume is " +
                                           std::to_string(file->backlog() >> 20) + " MiB behind; " +
                                           (video ? "frames" : "sound") +
                                           " are dropped until it catches up");
        }
    }

    // The bus thread: reports errors as they come and completes the file once asked to.
    void watchBus() {
        GstBus* bus = gst_element_get_bus(pipeline);
        std::optional<std::chrono::steady_clock::time_point> finishDeadline;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopRequested) {
                    break;
                }
                if (finishRequested && !finishDeadline) {
                    finishDeadline = std::chrono::steady_clock::now() + kFinishTimeout;
                }
            }
            GstMessage* message = waitForEndOrError(bus, finishDeadline);
            bool ended = false;
            if (message != nullptr) {
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                    GError* error = nullptr;
                    gst_message_parse_error(message, &error, nullptr);
                    fail(error != nullptr ? error->message : "unknown pipeline error");
                    g_clear_error(&error);
                    ended = true;  // the file is finalised as far as it got
                } else {
                    ended = true;  // end of stream: the muxer wrote its index
                }
                gst_message_unref(message);
            }
            if (finishDeadline && std::chrono::steady_clock::now() > *finishDeadline) {
                fail("finishing took too long");
                ended = true;
            }
            if (ended) {
                std::unique_lock lock(mutex);
                // An error before finishing was asked for ends the segment too: the writer
                // stays failed and the next finish completes at once.
                if (!finishRequested) {
                    changed.wait(lock, [&] { return finishRequested || stopRequested; });
                }
                break;
            }
        }
        gst_object_unref(bus);
        complete();
    }

    void complete() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        file->close();
        if (framesRefused > 0 || soundRefused > 0 || file->longestWait() > 0) {
            TROVIX_LOG_WARNING(
                logger,
                "Writing " + url.filename().string() + ": " + std::to_string(framesRefused.load()) +
                    " frames and " + std::to_string(soundRefused.load()) +
                    " blocks of sound dropped while the volume was behind; "
                    "the muxer waited up to " +
                    std::to_string(static_cast<int>(file->longestWait() * 1000)) + " ms for it");
        }
        // A file that never received a picture (stopped as it began, or no frame came) holds
        // nothing a player can show: it goes instead of taking a place among the segments.
        if (framesAppended == 0) {
            std::error_code error;
            std::filesystem::remove(url, error);
            TROVIX_LOG_WARNING(logger, "Writing " + url.filename().string() +
                                           " received no picture: the file is deleted");
        }
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            if (status != AssetWriterStatus::failed) {
                status = AssetWriterStatus::completed;
            }
            videoFinished = audioFinished = true;
            callback = std::move(onFinished);
        }
        changed.notify_all();
        if (callback) {
            callback();
        }
    }
};

class GstAssetWriter final : public IAssetWriter {
public:
    explicit GstAssetWriter(std::shared_ptr<WriterCore> core) : core_(std::move(core)) {}

    ~GstAssetWriter() override {
        bool finishing = false;
        std::shared_ptr<GstEncoderStage> stage;
        GstEncoderStage::Segment segment = 0;
        {
            std::lock_guard lock(core_->mutex);
            stage = core_->stage;
            segment = core_->segment;
            // A file asked to finish is finished even when its owner lets go at once (the next
            // segment's writer takes its place while this one's encoder still drains): the bus
            // thread holds the core and completes it on its own. Only a writer never asked to
            // finish is stopped where it stands.
            finishing = core_->finishRequested;
            core_->stopRequested = !finishing;
        }
        core_->changed.notify_all();
        wakeBusWatcher(core_->pipeline);
        if (!finishing) {
            stage->detach(segment);
        }
        if (busThread_.joinable()) {
            if (finishing || busThread_.get_id() == std::this_thread::get_id()) {
                busThread_.detach();  // it holds the core
            } else {
                busThread_.join();
            }
        }
    }

    const std::filesystem::path& outputURL() const override { return core_->url; }
    bool hasAudio() const override { return core_->withAudio; }
    AssetWriterStatus status() const override {
        std::lock_guard lock(core_->mutex);
        return core_->status;
    }

    bool startWriting() override {
        {
            std::lock_guard lock(core_->mutex);
            core_->status = AssetWriterStatus::writing;
        }
        if (gst_element_set_state(core_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            core_->fail("the pipeline could not start");
        }
        if (core_->audioSource != nullptr) {
            // The muxer cannot finish a sound track that begins after its picture has run
            // ahead: a first block of silence (23 ms) opens the track at the segment's start.
            // Real samples that overlap it are cut, the rest of them kept.
            std::vector<std::int16_t> silence(1024, 0);
            std::lock_guard lock(core_->audioMutex);
            pushAudio(silence.data(), silence.size(), 1, core_->audioRate, 0);
        }
        busThread_ = std::thread([core = core_] { core->watchBus(); });
        return status() == AssetWriterStatus::writing;
    }

    void startSession(double sourceTime) override { core_->sessionStart = sourceTime; }

    bool waitUntilReadyForVideo() override { return core_->waitUntilReady(true); }
    bool waitUntilReadyForAudio() override { return core_->waitUntilReady(false); }

    int videoWidth() const override { return core_->video.width; }
    int videoHeight() const override { return core_->video.height; }

    std::shared_ptr<PixelBuffer> makePixelBuffer() override {
        const int width = core_->video.width;
        const int height = core_->video.height;
        std::unique_ptr<std::uint8_t[]> memory;
        {
            std::lock_guard lock(core_->mutex);
            if (core_->picturesOut >= kMaxPixelBuffers) {
                return nullptr;
            }
            ++core_->picturesOut;
            if (!core_->freePictures.empty()) {
                memory = std::move(core_->freePictures.back());
                core_->freePictures.pop_back();
            }
        }
        if (!memory) {
            memory.reset(new (std::nothrow)
                             std::uint8_t[static_cast<std::size_t>(width) * height * 4]);
            if (!memory) {
                std::lock_guard lock(core_->mutex);
                --core_->picturesOut;
                return nullptr;
            }
        }
        auto* picture = new PixelBuffer;
        picture->width = width;
        picture->height = height;
        picture->bytesPerRow = static_cast<std::size_t>(width) * 4;
        picture->data = memory.release();
        std::weak_ptr<WriterCore> weakCore = core_;
        return std::shared_ptr<PixelBuffer>(picture, [weakCore](PixelBuffer* finished) {
            std::unique_ptr<std::uint8_t[]> memory(finished->data);
            delete finished;
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                --core->picturesOut;
                core->freePictures.push_back(std::move(memory));
            }
        });
    }

    void appendVideo(const std::shared_ptr<PixelBuffer>& picture,
                     double presentationTime) override {
        const double offset = presentationTime - core_->sessionStart;
        if (offset < 0 || !picture) {
            return;
        }
        GstBuffer* frame = heldFrame(*picture);
        if (frame == nullptr) {
            frame = copiedFrame(*picture);
        }
        if (frame == nullptr) {
            return;
        }
        GST_BUFFER_PTS(frame) = static_cast<GstClockTime>(offset * kNanosecondsPerSecond);
        GST_BUFFER_DURATION(frame) = static_cast<GstClockTime>(
            kNanosecondsPerSecond / std::max(1, core_->video.expectedSourceFrameRate));
        {
            // A frame that comes after the end of the track (a stop on another thread between
            // this frame's readiness check and now) is not part of the file and not counted:
            // a segment whose only frame came too late holds no picture and is deleted.
            std::lock_guard lock(core_->mutex);
            if (core_->videoFinished) {
                gst_buffer_unref(frame);
                return;
            }
            auto pushed =
                core_->stage->push(core_->segment, frame, presentationTime, GST_BUFFER_PTS(frame));
            if (pushed == GstEncoderStage::Push::elsewhere) {
                // The recording's encoder drained while this file waited for its first
                // picture (the camera stalled): the file starts on a new one.
                std::string error;
                if (!core_->joinStage(error)) {
                    gst_buffer_unref(frame);
                    core_->videoFinished = true;
                    core_->endCoded();
                    core_->status = AssetWriterStatus::failed;
                    TROVIX_LOG_ERROR(core_->logger, "Writing " + core_->url.filename().string() +
                                                        " failed: " + error);
                    return;
                }
                pushed = core_->stage->push(core_->segment, frame, presentationTime,
                                            GST_BUFFER_PTS(frame));
            }
            if (pushed == GstEncoderStage::Push::elsewhere) {
                gst_buffer_unref(frame);
            }
            if (pushed != GstEncoderStage::Push::accepted) {
                return;
            }
        }
        keepSoundUpWith(offset + 1.0 / std::max(1, core_->video.expectedSourceFrameRate));
    }

    // The picture itself, held until the encoder lets it go, when it is in the encoder's layout
    // and its keeper guarantees it stays unchanged: no copy at all.
    GstBuffer* heldFrame(const PixelBuffer& picture) const {
        const GstVideoInfo& layout = core_->stage->frameLayout();
        if (!picture.isI420() || !picture.keeper ||
            picture.bytesPerRow !=
                static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&layout, 0)) ||
            picture.chromaBytesPerRow !=
                static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&layout, 1)) ||
            picture.chromaBytesPerRow !=
                static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&layout, 2)) ||
            picture.u != picture.data + GST_VIDEO_INFO_PLANE_OFFSET(&layout, 1) ||
            picture.v != picture.data + GST_VIDEO_INFO_PLANE_OFFSET(&layout, 2)) {
            return nullptr;
        }
        const gsize size = GST_VIDEO_INFO_SIZE(&layout);
        return gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, picture.data, size, 0, size,
            new std::shared_ptr<const void>(picture.keeper),
            [](gpointer keeper) { delete static_cast<std::shared_ptr<const void>*>(keeper); });
    }

    // A buffer from the writer's pool with the picture copied or converted into it.
    GstBuffer* copiedFrame(const PixelBuffer& picture) const {
        GstBuffer* frame = nullptr;
        if (gst_buffer_pool_acquire_buffer(core_->stage->framePool(), &frame, nullptr) !=
            GST_FLOW_OK) {
            return nullptr;
        }
        GstMapInfo map;
        if (!gst_buffer_map(frame, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(frame);
            return nullptr;
        }
        const GstVideoInfo& layout = core_->stage->frameLayout();
        std::uint8_t* planes[3];
        int strides[3];
        for (int plane = 0; plane < 3; ++plane) {
            planes[plane] = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&layout, plane);
            strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&layout, plane);
        }
        const int width = core_->video.width;
        const int height = core_->video.height;
        if (picture.isI420()) {
            const int chromaRow = static_cast<int>(picture.chromaBytesPerRow);
            libyuv::I420Copy(picture.data, static_cast<int>(picture.bytesPerRow), picture.u,
                             chromaRow, picture.v, chromaRow, planes[0], strides[0], planes[1],
                             strides[1], planes[2], strides[2], width, height);
        } else {
            libyuv::ARGBToI420(picture.data, static_cast<int>(picture.bytesPerRow), planes[0],
                               strides[0], planes[1], strides[1], planes[2], strides[2], width,
                               height);
        }
        gst_buffer_unmap(frame, &map);
        return frame;
    }

    void appendAudio(const SampleBuffer& samples) override {
        if (core_->audioSource == nullptr || samples.samples == nullptr ||
            samples.frameCount == 0 || !samples.presentationTime || samples.channels <= 0 ||
            samples.sampleRate <= 0) {
            return;
        }
        std::lock_guard lock(core_->audioMutex);
        if (core_->audioClosed) {
            return;
        }
        pushAudio(samples.samples, samples.frameCount, samples.channels, samples.sampleRate,
                  *samples.presentationTime - core_->sessionStart);
    }

    void markVideoFinished() override {
        {
            // The end of stream is sent under the lock appendVideo pushes under: every frame
            // is either in the file before it or refused.
            std::lock_guard lock(core_->mutex);
            if (core_->videoFinished) {
                return;
            }
            core_->videoFinished = true;
            // The picture track ends once the encoder has given back this file's last picture.
            if (!core_->stage->finish(core_->segment)) {
                core_->endCoded();
            }
        }
        core_->changed.notify_all();
    }

    void markAudioFinished() override {
        if (core_->audioSource == nullptr) {
            return;
        }
        {
            std::lock_guard lock(core_->mutex);
            if (core_->audioFinished) {
                return;
            }
            core_->audioFinished = true;
        }
        core_->changed.notify_all();
        // The sound track ends where the picture ends, with silence for whatever the
        // microphone has not delivered.
        std::lock_guard lock(core_->audioMutex);
        fillSilenceUpTo(core_->videoEnd);
        core_->audioClosed = true;
        gst_app_src_end_of_stream(core_->audioSource);
    }

    void finishWriting(std::function<void()> onFinished) override {
        markVideoFinished();
        markAudioFinished();
        {
            std::lock_guard lock(core_->mutex);
            core_->onFinished = std::move(onFinished);
            core_->finishRequested = true;
        }
        core_->changed.notify_all();
        wakeBusWatcher(core_->pipeline);
        if (!busThread_.joinable()) {
            core_->complete();  // never started: nothing to wait for
        }
    }

private:
    // A microphone that is late, silent or gone must not hold the picture back (the muxer takes
    // its tracks in time order): once the sound track is more than a second behind the
    // picture, silence fills it up to half a second behind, leaving that half second for
    // samples still on their way.
    void keepSoundUpWith(double videoEnd) {
        if (core_->audioSource == nullptr) {
            return;
        }
        std::lock_guard lock(core_->audioMutex);
        core_->videoEnd = std::max(core_->videoEnd, videoEnd);
        if (!core_->audioClosed && videoEnd - core_->audioEnd > kAudioLagBeforeFilling) {
            fillSilenceUpTo(videoEnd - kAudioFillMargin);
        }
    }

    // Silence from the end of the sound track to `target` (file seconds), with audioMutex held.
    void fillSilenceUpTo(double target) {
        if (core_->audioRate <= 0 || target <= core_->audioEnd) {
            return;
        }
        const auto frames = static_cast<std::size_t>((target - core_->audioEnd) * core_->audioRate);
        if (frames == 0) {
            return;
        }
        std::vector<std::int16_t> silence(frames * static_cast<std::size_t>(core_->audioChannels),
                                          0);
        pushAudio(silence.data(), frames, core_->audioChannels, core_->audioRate, core_->audioEnd);
    }

    // Samples at `offset` seconds into the file, with audioMutex held. What lies before the end of
    // the track so far (before the segment started, or under the opening silence) is cut off.
    void pushAudio(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                   double offset) {
        const double duration = static_cast<double>(frames) / rate;
        if (offset + duration <= core_->audioEnd) {
            return;
        }
        // A hole in the sound (a microphone that started late or paused) is filled with
        // silence: the track stays one continuous run as long as the picture.
        if (offset > core_->audioEnd + kLargestSoundHole && core_->audioRate > 0) {
            fillSilenceUpTo(offset);
        }
        if (offset < core_->audioEnd) {
            const auto skipped = std::min<std::size_t>(
                frames, static_cast<std::size_t>(std::ceil((core_->audioEnd - offset) * rate)));
            samples += skipped * static_cast<std::size_t>(channels);
            frames -= skipped;
            offset += static_cast<double>(skipped) / rate;
            if (frames == 0) {
                return;
            }
        }
        if (rate != core_->audioRate || channels != core_->audioChannels) {
            core_->audioRate = rate;
            core_->audioChannels = channels;
            GstCaps* caps = gst_caps_new_simple(
                "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                "interleaved", "channels", G_TYPE_INT, channels, "rate", G_TYPE_INT, rate, nullptr);
            gst_app_src_set_caps(core_->audioSource, caps);
            gst_caps_unref(caps);
        }
        const std::size_t bytes =
            frames * static_cast<std::size_t>(channels) * sizeof(std::int16_t);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, samples, bytes);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(offset * kNanosecondsPerSecond);
        GST_BUFFER_DURATION(buffer) =
            static_cast<GstClockTime>(static_cast<double>(frames) / rate * kNanosecondsPerSecond);
        core_->audioEnd = offset + static_cast<double>(frames) / rate;
        gst_app_src_push_buffer(core_->audioSource, buffer);
    }

    std::shared_ptr<WriterCore> core_;
    std::thread busThread_;
};

void onNeedData(GstAppSrc*, guint, gpointer core) {
    static_cast<WriterCore*>(core)->sourceLevelChanged();
}

// The file's own pipeline: coded pictures from the stage and the sound's encoder into the
// muxer. The picture source's caps come with the first coded picture.
std::string pipelineDescription(const AssetVideoSettings& video, bool withAudio,
                                const std::string& aac) {
    const std::int64_t reservedNs =
        static_cast<std::int64_t>((video.expectedDuration * 1.5 + 60) * kNanosecondsPerSecond);
    // The index is rewritten once a second of the road: the muxer counts the movie's time, of
    // which a time-lapse's second holds many seconds of the road.
    const auto updateNs =
        static_cast<std::int64_t>(kNanosecondsPerSecond / std::max(1.0, video.speedUp));
    std::string description = std::string("qtmux name=mux reserved-max-duration=") +
                              std::to_string(reservedNs) +
                              " reserved-moov-update-period=" + std::to_string(updateNs) +
                              " appsrc name=vsrc format=time stream-type=stream ! mux.video_0";
    if (withAudio) {
        description +=
            " appsrc name=asrc format=time stream-type=stream "
            "caps=audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=44100 ! "
            "audioconvert ! audioresample ! audio/x-raw,channels=1,rate=44100 ! " +
            aac + " name=aenc ! aacparse ! mux.audio_0";
    }
    return description;
}

SegmentFile::Options segmentFileOptions(const AssetVideoSettings& video,
                                        const std::optional<AssetAudioSettings>& audio,
                                        const GstAssetWriterFactory::FileSettings& files) {
    SegmentFile::Options options;
    const double bytesPerSecond =
        static_cast<double>(video.averageBitRate + (audio ? audio->bitRate : 0)) / 8;
    options.backlogLimit =
        std::max(kBacklogFloor, static_cast<std::uint64_t>(bytesPerSecond * kBacklogSeconds));
    if (files.backlogBytes > 0) {
        options.backlogLimit = files.backlogBytes;
    }
    options.reserveByTruncate = files.byGrowing;
    options.reserveOnCardsOnly = !files.everywhere;
    if (video.averageBitRate > 0) {
        const double movieSeconds = video.expectedDuration / std::max(1.0, video.speedUp);
        options.expectedBytes =
            static_cast<std::uint64_t>(bytesPerSecond * movieSeconds * kReservationMargin) +
            kReservationExtra;
    }
    return options;
}

}  // namespace

GstAssetWriterFactory::GstAssetWriterFactory(std::shared_ptr<ILogWriter> logger, Registry registry,
                                             FileSettings files)
    : logger_(std::move(logger)), registry_(std::move(registry)), files_(files) {
    ensureGstInitialized();
    if (!registry_) {
        registry_ = isGstElementInstalled;
    }
    stages_ = std::make_shared<GstEncoderStages>(logger_);
}

std::unique_ptr<IAssetWriter> GstAssetWriterFactory::make(
    const std::filesystem::path& url, const AssetVideoSettings& video,
    const std::optional<AssetAudioSettings>& audio, std::string& error) {
    if (video.width <= 0 || video.height <= 0 || video.expectedSourceFrameRate <= 0) {
        error = "invalid video settings";
        return nullptr;
    }
    const auto candidates = encoderCandidates(video.codec, registry_);
    const std::string aac = audio ? aacEncoder() : std::string();
    if (candidates.empty() || (audio && aac.empty())) {
        error = "no encoder installed for this codec";
        return nullptr;
    }
    // Like a movie writer on any platform: the folder must be there (the file is created by
    // its writer's thread, see SegmentFile).
    std::error_code folderError;
    if (!std::filesystem::is_directory(url.parent_path(), folderError)) {
        error = "cannot create " + url.string() + ": " +
                (folderError ? folderError.message() : std::string("not a folder"));
        return nullptr;
    }
    auto file =
        std::make_shared<SegmentFile>(url, segmentFileOptions(video, audio, files_), logger_);

    GError* parseError = nullptr;
    GstElement* pipeline =
        gst_parse_launch(pipelineDescription(video, audio.has_value(), aac).c_str(), &parseError);
    if (pipeline == nullptr || parseError != nullptr) {
        error = parseError != nullptr ? parseError->message : "cannot build the writing pipeline";
        g_clear_error(&parseError);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        file->close();
        std::filesystem::remove(url);
        return nullptr;
    }
    GstElement* sink = makeSegmentFileSink(file);
    gst_bin_add(GST_BIN(pipeline), sink);
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    const bool linked = gst_element_link(mux, sink);
    gst_object_unref(mux);
    if (!linked) {
        error = "cannot link the file to the muxer";
        gst_object_unref(pipeline);
        file->close();
        std::filesystem::remove(url);
        return nullptr;
    }

    auto core = std::make_shared<WriterCore>();
    core->logger = logger_;
    core->url = url;
    core->video = video;
    core->withAudio = audio.has_value();
    core->pipeline = pipeline;
    core->file = file;
    core->audioRate = 44100;
    core->videoSource = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "vsrc"));
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = onNeedData;
    if (audio) {
        GstElement* aacElement = gst_bin_get_by_name(GST_BIN(pipeline), "aenc");
        setIfPresent(aacElement, "bitrate", static_cast<guint>(audio->bitRate));
        gst_object_unref(aacElement);
        core->audioSource = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "asrc"));
        gst_app_src_set_max_bytes(core->audioSource, kSoundQueueBytes);
        gst_app_src_set_callbacks(core->audioSource, &callbacks, core.get(), nullptr);
    }

    // The segment before this one, with the same settings, hands over its encoder.
    core->stages = stages_;
    core->encoders = candidates;
    if (!core->joinStage(error)) {
        core.reset();
        file->close();
        std::filesystem::remove(url);
        return nullptr;
    }
    return std::make_unique<GstAssetWriter>(std::move(core));
}

}  // namespace trovix
