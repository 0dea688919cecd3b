#include "Platform/Media/GstClipJoiner.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Core/Logging/LogMacros.h"
#include "Platform/Media/GstInit.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Platform/Storage/FileOperations.h"

namespace trovix {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;
// How long a reader or the muxer may go without any progress before the clip is given up.
constexpr auto kStallTimeout = std::chrono::seconds(30);
constexpr auto kPullSlice = 200 * GST_MSECOND;
// A sound block may begin this much before the end of the one before (the two pieces' sound
// tracks each run a few milliseconds past their picture) without being dropped as overlap.
constexpr GstClockTime kSoundOverlapTolerance = GST_MSECOND;

double seconds(GstClockTime time) {
    return static_cast<double>(time) / kNanosecondsPerSecond;
}

GstClockTime clockTime(double seconds) {
    return static_cast<GstClockTime>(std::llround(std::max(0.0, seconds) * kNanosecondsPerSecond));
}

// ---- Streaming threads of our own -------------------------------------------------------------
//
// GStreamer's default task pool hands its threads back to GLib's pool, shared with the
// recorder's own pipelines: a thread lowered for the clip could later carry the recorder's
// writing, and an unprivileged process cannot raise it again. The clip's pipelines take their
// threads from this pool instead: each task gets a thread of its own, lowered from its start and
// gone when the task is joined.

struct BackgroundTaskPool {
    GstTaskPool parent;
};
struct BackgroundTaskPoolClass {
    GstTaskPoolClass parent;
};

gpointer backgroundPoolPush(GstTaskPool*, GstTaskPoolFunction function, gpointer data,
                            GError** error) {
    try {
        return new std::thread([function, data] {
            lowerThisThreadToBackground();
            function(data);
        });
    } catch (const std::exception& failure) {
        // No thread to be had: the element's task does not start, and its pipeline fails.
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_THREAD, "%s", failure.what());
        return nullptr;
    }
}

void backgroundPoolJoin(GstTaskPool*, gpointer handle) {
    auto* thread = static_cast<std::thread*>(handle);
    if (thread->joinable()) {
        thread->join();
    }
    delete thread;
}

void backgroundPoolPrepare(GstTaskPool*, GError**) {}
void backgroundPoolCleanup(GstTaskPool*) {}

void backgroundPoolClassInit(gpointer klass, gpointer) {
    auto* pool = static_cast<GstTaskPoolClass*>(klass);
    pool->prepare = backgroundPoolPrepare;
    pool->cleanup = backgroundPoolCleanup;
    pool->push = backgroundPoolPush;
    pool->join = backgroundPoolJoin;
}

GType backgroundTaskPoolType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_TASK_POOL, "TrovixBackgroundTaskPool", sizeof(BackgroundTaskPoolClass),
        backgroundPoolClassInit, sizeof(BackgroundTaskPool), nullptr, GTypeFlags(0));
    return type;
}

// Every task of the pipeline is started on the background pool: the element asks for its
// thread with a stream-status message, answered here on the asking thread before the task runs.
GstBusSyncReply onSyncMessage(GstBus*, GstMessage* message, gpointer pool) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
        GstStreamStatusType type;
        GstElement* owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        const GValue* object = gst_message_get_stream_status_object(message);
        if (type == GST_STREAM_STATUS_TYPE_CREATE && object != nullptr &&
            G_VALUE_HOLDS(object, GST_TYPE_TASK)) {
            gst_task_set_pool(GST_TASK(g_value_get_object(object)), GST_TASK_POOL(pool));
        }
    }
    return GST_BUS_PASS;
}

class Pipeline {
public:
    Pipeline() : pool_(GST_TASK_POOL(g_object_new(backgroundTaskPoolType(), nullptr))) {}
    ~Pipeline() { release(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Takes the pipeline (floating or not) and answers its threads' requests.
    void adopt(GstElement* pipeline) {
        reset();
        pipeline_ = GST_ELEMENT(gst_object_ref_sink(pipeline));
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, onSyncMessage, pool_, nullptr);
        gst_object_unref(bus);
    }
    GstElement* get() const { return pipeline_; }
    GstElement* byName(const char* name) const {
        return gst_bin_get_by_name(GST_BIN(pipeline_), name);
    }
    // The first error posted so far, as a sentence; empty when none was.
    std::string postedError() const {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (message == nullptr) {
            return {};
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        gst_message_unref(message);
        return text;
    }
    void reset() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(pipeline_);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
    }
    void release() {
        reset();
        if (pool_ != nullptr) {
            gst_object_unref(pool_);
            pool_ = nullptr;
        }
    }

private:
    GstTaskPool* pool_ = nullptr;
    GstElement* pipeline_ = nullptr;
};

// ---- Reading one movie ------------------------------------------------------------------------

// The coded picture and sound of one movie, from a key frame on, in time order.
class PieceReader {
public:
    // False with `error` set when the movie cannot be read or holds no picture.
    bool open(const ClipPiece& piece, std::string& error) {
        std::error_code status;
        if (!std::filesystem::is_regular_file(piece.file, status)) {
            error = "it is missing";
            return false;
        }
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* demuxer = gst_element_factory_make("qtdemux", nullptr);
        if (source == nullptr || demuxer == nullptr) {
            error = "GStreamer's QuickTime reader is not installed";
            gst_object_unref(pipeline);
            return false;
        }
        g_object_set(source, "location", piece.file.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, demuxer, nullptr);
        gst_element_link(source, demuxer);
        g_signal_connect(demuxer, "pad-added", G_CALLBACK(onPadAdded), this);
        g_signal_connect(demuxer, "no-more-pads", G_CALLBACK(onNoMorePads), this);
        pipeline_.adopt(pipeline);

        // The demuxer's tracks appear once it has read the index, after the pipeline (with no
        // sink yet) went to PAUSED: their sinks preroll after that.
        if (!settle(GST_STATE_PAUSED, error) || !waitForTracks(error) ||
            !settle(GST_STATE_PAUSED, error)) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            if (video_ == nullptr) {
                error = "it holds no picture";
                return false;
            }
        }
        if (piece.from > 0 || piece.to) {
            // Back to the key frame at or before the start: from there on every picture decodes.
            // The demuxer is let run a second past the end (it ends a stretch by its pictures'
            // whole durations); the pictures are cut here, to the frame.
            const auto flags = static_cast<GstSeekFlags>(
                GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE);
            if (!gst_element_seek(
                    pipeline_.get(), 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                    static_cast<gint64>(clockTime(piece.from)),
                    piece.to ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                    piece.to ? static_cast<gint64>(clockTime(*piece.to + 1)) : gint64{-1})) {
                error = "it cannot be searched";
                return false;
            }
            if (!settle(GST_STATE_PAUSED, error)) {
                return false;
            }
        }
        return settle(GST_STATE_PLAYING, error);
    }

    // Caps as the branches negotiated them (the caller unrefs them); null without such a track.
    GstCaps* videoCaps() const { return capsOf(video_); }
    GstCaps* audioCaps() const { return capsOf(audio_); }
    bool hasAudio() const { return audio_ != nullptr; }

    enum class Pull { sample, ended, failed, cancelled };
    // The next sample of the picture or the sound (the caller unrefs it).
    Pull next(bool video, GstSample*& sample, std::string& error,
              const std::atomic<bool>& cancelled) {
        GstAppSink* sink = video ? video_ : audio_;
        const auto deadline = std::chrono::steady_clock::now() + kStallTimeout;
        for (;;) {
            if (cancelled.load()) {
                return Pull::cancelled;
            }
            sample = gst_app_sink_try_pull_sample(sink, kPullSlice);
            if (sample != nullptr) {
                return Pull::sample;
            }
            if (gst_app_sink_is_eos(sink)) {
                return Pull::ended;
            }
            error = pipeline_.postedError();
            if (!error.empty()) {
                return Pull::failed;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "reading it stalled";
                return Pull::failed;
            }
        }
    }

    void close() { pipeline_.reset(); }

private:
    static GstCaps* capsOf(GstAppSink* sink) {
        if (sink == nullptr) {
            return nullptr;
        }
        GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(sink), "sink");
        GstCaps* caps = gst_pad_get_current_caps(pad);
        gst_object_unref(pad);
        return caps;
    }

    bool waitForTracks(std::string& error) {
        const auto deadline = std::chrono::steady_clock::now() + kStallTimeout;
        std::unique_lock lock(mutex_);
        while (!tracksKnown_) {
            lock.unlock();
            error = pipeline_.postedError();
            lock.lock();
            if (!error.empty()) {
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "its tracks cannot be found";
                return false;
            }
            tracksChanged_.wait_for(lock, std::chrono::milliseconds(100));
        }
        return true;
    }

    static void onNoMorePads(GstElement*, gpointer self) {
        auto* reader = static_cast<PieceReader*>(self);
        std::lock_guard lock(reader->mutex_);
        reader->tracksKnown_ = true;
        reader->tracksChanged_.notify_all();
    }

    // Waits for the state change (a preroll) to end; false with `error` when it failed.
    bool settle(GstState state, std::string& error) {
        if (gst_element_set_state(pipeline_.get(), state) != GST_STATE_CHANGE_FAILURE) {
            const auto timeout = static_cast<GstClockTime>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(kStallTimeout).count());
            const auto change = gst_element_get_state(pipeline_.get(), nullptr, nullptr, timeout);
            if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
                return true;
            }
        }
        error = pipeline_.postedError();
        if (error.empty()) {
            error = "it cannot be read";
        }
        return false;
    }

    // One branch a track, the first picture's and the first sound's (a movie of ours holds one
    // each): a parser that gives whole coded frames with their stream headers in the caps.
    static void onPadAdded(GstElement*, GstPad* pad, gpointer self) {
        auto* reader = static_cast<PieceReader*>(self);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (caps == nullptr) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const std::string media = caps != nullptr && !gst_caps_is_empty(caps)
                                      ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                                      : "";
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        std::lock_guard lock(reader->mutex_);
        const bool video = media == "video/x-h264" && reader->video_ == nullptr;
        const bool audio = media == "audio/mpeg" && reader->audio_ == nullptr;
        if (!video && !audio) {
            return;  // a track of another kind: left unlinked, qtdemux goes on without it
        }
        // A queue each: the demuxer's one thread would otherwise stay in the first sink's
        // preroll, and the other sink never get its first sample.
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* parser = gst_element_factory_make(video ? "h264parse" : "aacparse", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (queue == nullptr || parser == nullptr || filter == nullptr || sink == nullptr) {
            return;
        }
        GstCaps* wanted = video
                              ? gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au")
                              : gst_caps_from_string("audio/mpeg,mpegversion=4,stream-format=raw");
        g_object_set(filter, "caps", wanted, nullptr);
        gst_caps_unref(wanted);
        // Both tracks are taken in time order, as the demuxer gives them: neither sink's queue
        // grows beyond the demuxer's interleave, and neither may stop the other.
        g_object_set(sink, "sync", FALSE, "max-buffers", 0u, "drop", FALSE, "enable-last-sample",
                     FALSE, nullptr);
        GstElement* bin = reader->pipeline_.get();
        gst_bin_add_many(GST_BIN(bin), queue, parser, filter, sink, nullptr);
        gst_element_link_many(queue, parser, filter, sink, nullptr);
        gst_element_sync_state_with_parent(sink);
        gst_element_sync_state_with_parent(filter);
        gst_element_sync_state_with_parent(parser);
        gst_element_sync_state_with_parent(queue);
        GstPad* input = gst_element_get_static_pad(queue, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
        (video ? reader->video_ : reader->audio_) = GST_APP_SINK(sink);
    }

    Pipeline pipeline_;
    mutable std::mutex mutex_;
    std::condition_variable tracksChanged_;
    bool tracksKnown_ = false;     // guarded by mutex_
    GstAppSink* video_ = nullptr;  // owned by the pipeline
    GstAppSink* audio_ = nullptr;
};

// ---- Writing the clip -------------------------------------------------------------------------

class ClipWriter {
public:
    bool open(const std::filesystem::path& file, const std::filesystem::path& spill,
              GstCaps* videoCaps, GstCaps* audioCaps, std::string& error) {
        // The muxer's own thread pushes the index and then the moved media into the file: a
        // faststart clip is written twice, the second time from the spill file beside it
        // (never /tmp, which may be memory).
        std::string description =
            "mp4mux name=mux faststart=true ! filesink name=sink "
            "appsrc name=vsrc format=time stream-type=stream max-bytes=0 ! mux.video_0";
        if (audioCaps != nullptr) {
            description +=
                " appsrc name=asrc format=time stream-type=stream max-bytes=0 ! mux.audio_0";
        }
        GError* parseError = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
        if (pipeline == nullptr || parseError != nullptr) {
            error =
                parseError != nullptr ? parseError->message : "the clip's muxer cannot be built";
            g_clear_error(&parseError);
            if (pipeline != nullptr) {
                gst_object_unref(pipeline);
            }
            return false;
        }
        pipeline_.adopt(pipeline);
        GstElement* mux = pipeline_.byName("mux");
        g_object_set(mux, "faststart-file", spill.c_str(), nullptr);
        gst_object_unref(mux);
        GstElement* sink = pipeline_.byName("sink");
        g_object_set(sink, "location", file.c_str(), nullptr);
        gst_object_unref(sink);
        video_ = GST_APP_SRC(pipeline_.byName("vsrc"));
        gst_app_src_set_caps(video_, videoCaps);
        if (audioCaps != nullptr) {
            audio_ = GST_APP_SRC(pipeline_.byName("asrc"));
            gst_app_src_set_caps(audio_, audioCaps);
        }
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            error = pipeline_.postedError();
            if (error.empty()) {
                error = "the clip's muxer cannot start";
            }
            return false;
        }
        return true;
    }

    bool hasAudio() const { return audio_ != nullptr; }

    // The sound track ends here (the muxer would otherwise hold every picture after it, waiting
    // for sound that never comes).
    void endSound() {
        if (audio_ != nullptr && !soundEnded_) {
            gst_app_src_end_of_stream(audio_);
            soundEnded_ = true;
        }
    }

    // Takes the sample's buffer at `pts`/`dts` in the clip; false once the muxer has failed.
    bool push(bool video, GstSample* sample, GstClockTime pts, GstClockTime dts,
              std::string& error) {
        GstBuffer* buffer = gst_buffer_make_writable(gst_buffer_ref(gst_sample_get_buffer(sample)));
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DTS(buffer) = dts;
        GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
        GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
        // A joined piece is no break in the clip's own stream.
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
        if (gst_app_src_push_buffer(video ? video_ : audio_, buffer) != GST_FLOW_OK) {
            error = pipeline_.postedError();
            if (error.empty()) {
                error = "the clip's muxer refused a frame";
            }
            return false;
        }
        return true;
    }

    // Ends both tracks and waits for the muxer to write its index; false with `error` set when
    // it failed or stalled.
    bool finish(const std::atomic<bool>& cancelled, std::string& error) {
        gst_app_src_end_of_stream(video_);
        endSound();
        GstBus* bus = gst_element_get_bus(pipeline_.get());
        const auto deadline = std::chrono::steady_clock::now() + kStallTimeout * 4;
        bool done = false;
        while (!done && !cancelled.load() && std::chrono::steady_clock::now() < deadline) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, kPullSlice, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (message == nullptr) {
                continue;
            }
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* gerror = nullptr;
                gst_message_parse_error(message, &gerror, nullptr);
                error = gerror != nullptr ? gerror->message : "the clip's muxer failed";
                g_clear_error(&gerror);
                gst_message_unref(message);
                gst_object_unref(bus);
                return false;
            }
            gst_message_unref(message);
            done = true;
        }
        gst_object_unref(bus);
        if (!done) {
            error = cancelled.load() ? "cancelled" : "writing the clip stalled";
            return false;
        }
        pipeline_.reset();
        return true;
    }

private:
    Pipeline pipeline_;
    GstAppSrc* video_ = nullptr;
    GstAppSrc* audio_ = nullptr;
    bool soundEnded_ = false;
};

struct Frame {
    GstSample* sample = nullptr;
    ~Frame() { clear(); }
    void clear() {
        if (sample != nullptr) {
            gst_sample_unref(sample);
            sample = nullptr;
        }
    }
    GstBuffer* buffer() const { return gst_sample_get_buffer(sample); }
    GstClockTime pts() const { return GST_BUFFER_PTS(buffer()); }
};

// Removes what it names unless it is let go: the hidden files of a clip being written.
struct Leftovers {
    std::vector<std::filesystem::path> files;
    ~Leftovers() {
        for (const auto& file : files) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
};

bool syncFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

}  // namespace

GstClipJoiner::GstClipJoiner(std::shared_ptr<ILogWriter> logger) : logger_(std::move(logger)) {
    ensureGstInitialized();
}

ClipJoinResult GstClipJoiner::join(const std::vector<ClipPiece>& pieces,
                                   const std::filesystem::path& output,
                                   const std::atomic<bool>& cancelled) const {
    ClipJoinResult result;
    if (pieces.empty()) {
        result.error = "nothing of the span is recorded";
        return result;
    }
    const auto temporary = FileOperations::hiddenPartialBeside(output);
    auto spill = temporary;
    spill += ".mdat";
    Leftovers leftovers{{temporary, spill}};

    ClipWriter writer;
    GstCaps* firstVideoCaps = nullptr;
    GstCaps* firstAudioCaps = nullptr;
    auto releaseCaps = [&] {
        if (firstVideoCaps != nullptr) {
            gst_caps_unref(firstVideoCaps);
        }
        if (firstAudioCaps != nullptr) {
            gst_caps_unref(firstAudioCaps);
        }
    };
    auto fail = [&](const std::string& error) {
        releaseCaps();
        result.ok = false;
        result.error = error;
        result.taken.clear();
        return result;
    };

    GstClockTime base = 0;      // where the next piece begins in the clip
    GstClockTime soundEnd = 0;  // where the clip's sound reaches
    bool soundGoesOn = true;    // false once a piece had no sound like the first one's
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const ClipPiece& piece = pieces[index];
        const std::string name = piece.file.filename().string();
        PieceReader reader;
        std::string error;
        if (!reader.open(piece, error)) {
            return fail("segment " + name + " cannot be read: " + error);
        }
        GstCaps* videoCaps = reader.videoCaps();
        GstCaps* audioCaps = reader.audioCaps();
        bool takeSound = false;
        if (index == 0) {
            firstVideoCaps = videoCaps;
            firstAudioCaps = audioCaps;
            if (firstVideoCaps == nullptr) {
                return fail("segment " + name + " cannot be read: its picture has no format");
            }
            if (!writer.open(temporary, spill, firstVideoCaps, firstAudioCaps, error)) {
                return fail(error);
            }
            takeSound = writer.hasAudio();
        } else {
            const bool samePicture =
                videoCaps != nullptr && gst_caps_is_equal(videoCaps, firstVideoCaps);
            takeSound = soundGoesOn && audioCaps != nullptr && firstAudioCaps != nullptr &&
                        gst_caps_is_equal(audioCaps, firstAudioCaps);
            if (videoCaps != nullptr) {
                gst_caps_unref(videoCaps);
            }
            if (audioCaps != nullptr) {
                gst_caps_unref(audioCaps);
            }
            if (!samePicture) {
                // The muxer takes one picture format a track: a recording made with other
                // settings cannot follow without coding it again.
                result.leftOut = pieces.size() - index;
                TROVIX_LOG_WARNING(logger_, "The clip ends before " + name +
                                                ": its picture's format differs from the first "
                                                "segment's");
                break;
            }
        }
        if (writer.hasAudio() && !takeSound && soundGoesOn) {
            // The muxer would wait for sound that never comes: the sound track ends here.
            soundGoesOn = false;
            writer.endSound();
            TROVIX_LOG_WARNING(logger_, "The clip's sound ends before " + name +
                                            ": the segment has no sound like the first one's");
        }

        const GstClockTime to = piece.to ? clockTime(*piece.to) : GST_CLOCK_TIME_NONE;
        Frame picture;
        Frame sound;
        bool pictureDone = false;
        bool soundDone = !takeSound;
        bool started = false;
        GstClockTime start = 0;       // the piece's first key frame, in the movie
        GstClockTime pictureEnd = 0;  // where its last picture taken ends, in the movie
        GstClockTime lastDuration = 0;
        GstClockTime lastPts = GST_CLOCK_TIME_NONE;
        std::uint64_t frames = 0;
        auto pull = [&](bool video, Frame& frame, bool& done) -> bool {
            frame.clear();
            switch (reader.next(video, frame.sample, error, cancelled)) {
                case PieceReader::Pull::sample:
                    return true;
                case PieceReader::Pull::ended:
                    done = true;
                    return true;
                case PieceReader::Pull::cancelled:
                    error = "cancelled";
                    return false;
                case PieceReader::Pull::failed:
                    return false;
            }
            return false;
        };
        for (;;) {
            if (!pictureDone && picture.sample == nullptr && !pull(true, picture, pictureDone)) {
                return fail(error == "cancelled" ? error
                                                 : "segment " + name + " cannot be read: " + error);
            }
            if (!soundDone && sound.sample == nullptr && !pull(false, sound, soundDone)) {
                return fail(error == "cancelled" ? error
                                                 : "segment " + name + " cannot be read: " + error);
            }
            if (picture.sample != nullptr && to != GST_CLOCK_TIME_NONE && picture.pts() >= to) {
                picture.clear();
                pictureDone = true;  // past the piece's end: the sound follows up to the picture's
            }
            const bool havePicture = picture.sample != nullptr;
            const bool haveSound = sound.sample != nullptr;
            if (!havePicture && !haveSound) {
                break;
            }
            // Sound before the first key frame is not wanted; once the picture is taken, the
            // two go to the muxer in time order.
            const bool pictureNext =
                havePicture && (!started || !haveSound || picture.pts() <= sound.pts());
            if (pictureNext) {
                GstBuffer* buffer = picture.buffer();
                const GstClockTime pts = GST_BUFFER_PTS(buffer);
                if (!GST_CLOCK_TIME_IS_VALID(pts) ||
                    (!started && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) ||
                    (GST_CLOCK_TIME_IS_VALID(lastPts) && pts <= lastPts)) {
                    picture.clear();
                    continue;
                }
                if (!started) {
                    started = true;
                    start = pts;
                }
                const GstClockTime dts =
                    GST_BUFFER_DTS_IS_VALID(buffer) && GST_BUFFER_DTS(buffer) >= start
                        ? GST_BUFFER_DTS(buffer)
                        : pts;
                if (!writer.push(true, picture.sample, base + (pts - start), base + (dts - start),
                                 error)) {
                    return fail(error);
                }
                // The last picture lasts as long as its stored duration says, or as the one
                // before it when that is missing or implausible.
                GstClockTime duration = GST_BUFFER_DURATION(buffer);
                if (GST_CLOCK_TIME_IS_VALID(lastPts)) {
                    lastDuration = pts - lastPts;
                }
                if (!GST_CLOCK_TIME_IS_VALID(duration) || duration == 0 || duration > GST_SECOND) {
                    duration = lastDuration;
                }
                pictureEnd = pts + duration;
                lastPts = pts;
                ++frames;
                picture.clear();
            } else {
                const GstClockTime pts = sound.pts();
                const bool beforePicture = !started || !GST_CLOCK_TIME_IS_VALID(pts) || pts < start;
                const bool afterPicture = pictureDone && pts >= pictureEnd;
                const bool pastEnd = to != GST_CLOCK_TIME_NONE && pts >= to;
                if (afterPicture || pastEnd) {
                    sound.clear();
                    soundDone = true;
                    continue;
                }
                const GstClockTime at = beforePicture ? 0 : base + (pts - start);
                if (!beforePicture && at + kSoundOverlapTolerance >= soundEnd) {
                    if (!writer.push(false, sound.sample, at, at, error)) {
                        return fail(error);
                    }
                    const GstClockTime duration = GST_BUFFER_DURATION(sound.buffer());
                    soundEnd = at + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
                }
                sound.clear();
            }
        }
        reader.close();
        if (frames == 0) {
            result.taken.push_back({});  // nothing of it within the span
            continue;
        }
        result.taken.push_back({seconds(start), seconds(pictureEnd), frames});
        base += pictureEnd - start;
        TROVIX_LOG_INFO(logger_, "Clip: " + std::to_string(frames) + " frames of " + name +
                                     " from " + std::to_string(seconds(start)) + " s");
    }
    if (base == 0) {
        return fail("nothing of the span is recorded");
    }
    std::string error;
    if (!writer.finish(cancelled, error)) {
        return fail(error);
    }
    if (!syncFile(temporary)) {
        return fail("the clip cannot be written to the disk");
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, output, renameError);
    if (renameError) {
        return fail("the clip cannot be named " + output.filename().string() + ": " +
                    renameError.message());
    }
    releaseCaps();
    result.ok = true;
    result.duration = seconds(base);
    result.withSound = soundEnd > 0;
    return result;
}

}  // namespace trovix
