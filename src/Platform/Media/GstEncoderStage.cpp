#include "Platform/Media/GstEncoderStage.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video-event.h>

#include <algorithm>
#include <thread>

#include "Core/Logging/LogMacros.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstBusWait.h"
#include "Platform/Media/GstEncoderChoice.h"
#include "Platform/Media/MediaThreads.h"

namespace trovix {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Frames that may wait for the encoder before a writer reports "not ready".
constexpr int kQueuedFrames = 4;
// How long draining may take before the segments still waiting are closed as they are.
constexpr auto kDrainTimeout = std::chrono::seconds(20);
// How long a finished segment's last pictures may wait in the encoder with no picture coming
// before the stage drains to complete its file.
constexpr auto kStallWait = std::chrono::milliseconds(500);
// Where the stage's times start on the encoder's input. x264enc asks its base class for
// times of at least 1000 hours (so that decoding times stay positive); a stream that starts
// lower is shifted, but its output segment only once the first coded picture comes out, and
// until then the base class measures a forced key unit against the unshifted input: a key unit
// asked for within the encoder's first frames (a segment that starts a second after a
// time-lapse began its stage) was taken as 1000 hours late, and every later one refused as
// older than it. Times that start there leave nothing to shift.
constexpr GstClockTime kStageTimeOrigin = 1000 * 3600 * GST_SECOND;

std::string stageDescription(const std::string& encoder, const AssetVideoSettings& video) {
    const bool h264 = video.codec == VideoCodec::h264;
    // Hardware encoders mostly take NV12: a converter in front lets them choose.
    const bool software = isSoftwareEncoder(encoder);
    const std::string parse = h264 ? "video/x-h264,profile=main ! h264parse ! "
                                     "video/x-h264,stream-format=avc,alignment=au"
                                   : "video/x-h265,profile=main ! h265parse ! "
                                     "video/x-h265,stream-format=hvc1,alignment=au";
    return "appsrc name=vsrc format=time stream-type=stream caps=video/x-raw,format=I420,width=" +
           std::to_string(video.width) + ",height=" + std::to_string(video.height) +
           ",framerate=" + std::to_string(video.expectedSourceFrameRate) + "/1 ! " +
           (software ? "" : "videoconvert ! ") + encoder + " name=venc ! " + parse +
           " ! appsink name=coded sync=false";
}

}  // namespace

GstEncoderStage::GstEncoderStage(std::shared_ptr<ILogWriter> logger,
                                 const AssetVideoSettings& video)
    : logger_(std::move(logger)), video_(video) {}

GstEncoderStage::~GstEncoderStage() {
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    if (framePool_ != nullptr) {
        gst_buffer_pool_set_active(framePool_, FALSE);
        gst_object_unref(framePool_);
    }
    if (source_ != nullptr) {
        gst_object_unref(source_);
    }
    if (encoder_ != nullptr) {
        gst_object_unref(encoder_);
    }
    if (pipeline_ != nullptr) {
        gst_object_unref(pipeline_);
    }
}

// The encoding pipeline with `encoder`, configured and brought to READY (where a hardware
// encoder opens its device); nothing, with `error` set, when it cannot be built or opened.
GstElement* GstEncoderStage::build(const std::string& encoder, const AssetVideoSettings& video,
                                   std::string& error) {
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(stageDescription(encoder, video).c_str(), &parseError);
    if (pipeline == nullptr || parseError != nullptr) {
        error = parseError != nullptr ? parseError->message : "cannot build the encoding pipeline";
        g_clear_error(&parseError);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    GstElement* encoderElement = gst_bin_get_by_name(GST_BIN(pipeline), "venc");
    const auto kbitPerSecond =
        static_cast<guint>(std::max<std::int64_t>(1, video.averageBitRate / 1000));
    setIfPresent(encoderElement, "bitrate", kbitPerSecond);
    setIfPresent(encoderElement, "key-int-max", static_cast<guint>(video.maxKeyFrameInterval));
    // Pictures come out in the order they went in, so that each reaches its own segment.
    setIfPresent(encoderElement, "b-frames", 0u);
    if (isSoftwareEncoder(encoder)) {
        // superfast is the fastest preset that still encodes real Main profile. No B-frames
        // and no look-ahead: with them a 1080p frame costs 40 % more CPU for an SSIM better by
        // 0.003 (bench/encoder-choice). Frame threads, one per usable processor up to a cap
        // (MediaThreads), rather than the sliced threads of the zerolatency tuning, which
        // serve live streams: measured on two cores,
        // 7 % less CPU for the whole recorder on the test bars and 14 % less for the encoder on
        // a busy moving picture, at the same SSIM and bit rate, for 23 MiB more memory (three
        // threads, x264's own choice, cost 50 MiB and saved less; measured again on the bars,
        // a busy picture and a drawn road: 1 to 3 % more CPU at the same SSIM). The three
        // B-frames that superfast keeps by itself, without look-ahead, cost 28 to 42 % more
        // CPU for an SSIM lower on the bars and the road (higher by 0.003 on the busy
        // picture only). x265 (HEVC, unmeasured) keeps its zerolatency tuning.
        gst_util_set_object_arg(G_OBJECT(encoderElement), "speed-preset", "superfast");
        if (encoder == softwareEncoder(VideoCodec::h264)) {
            // A time-lapse's pictures come a second apart: one thread encodes each in a few
            // milliseconds, and every frame thread would hold back a second of the road.
            const guint threads =
                video.speedUp > 1 ? 1u : MediaThreads::ofThisProcess().encoderThreads;
            g_object_set(encoderElement, "sliced-threads", FALSE, "threads", threads, "bframes", 0u,
                         "rc-lookahead", 0, "mb-tree", FALSE, nullptr);
        } else {
            gst_util_set_object_arg(G_OBJECT(encoderElement), "tune", "zerolatency");
        }
        // x264enc's own trellis property (on by default) overrides the preset, which has it
        // off: 3.8 instead of 5.5 s of CPU for 300 1080p frames, at the same file size.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(encoderElement), "trellis")) {
            g_object_set(encoderElement, "trellis", FALSE, nullptr);
        }
    }
    gst_object_unref(encoderElement);
    if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        error = "it could not be opened";
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

std::shared_ptr<GstEncoderStage> GstEncoderStage::start(const std::vector<std::string>& encoders,
                                                        const AssetVideoSettings& video,
                                                        const std::string& firstFile,
                                                        std::shared_ptr<ILogWriter> logger,
                                                        std::string& error) {
    GstElement* pipeline = nullptr;
    std::string chosen;
    for (const std::string& encoder : encoders) {
        pipeline = build(encoder, video, error);
        if (pipeline != nullptr) {
            chosen = encoder;
            break;
        }
        TROVIX_LOG_WARNING(
            logger, "Video encoder " + encoder + " unusable (" + error + "), trying the next");
    }
    if (pipeline == nullptr) {
        return nullptr;
    }
    std::shared_ptr<GstEncoderStage> stage(new GstEncoderStage(logger, video));
    stage->encoderName_ = chosen;
    stage->pipeline_ = pipeline;
    stage->encoder_ = gst_bin_get_by_name(GST_BIN(pipeline), "venc");
    stage->source_ = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "vsrc"));

    gst_video_info_set_format(&stage->frameLayout_, GST_VIDEO_FORMAT_I420,
                              static_cast<guint>(video.width), static_cast<guint>(video.height));
    const auto frameSize = static_cast<guint>(GST_VIDEO_INFO_SIZE(&stage->frameLayout_));
    stage->framePool_ = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(stage->framePool_);
    gst_buffer_pool_config_set_params(config, nullptr, frameSize, 0, 0);
    gst_buffer_pool_set_config(stage->framePool_, config);
    gst_buffer_pool_set_active(stage->framePool_, TRUE);
    stage->sourceLimit_ = static_cast<guint64>(frameSize) * kQueuedFrames;
    g_object_set(stage->source_, "max-bytes", stage->sourceLimit_, nullptr);

    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "coded");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appSink, gpointer self) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(appSink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer != nullptr) {
            static_cast<GstEncoderStage*>(self)->route(gst_buffer_copy(buffer),
                                                       gst_sample_get_caps(sample),
                                                       gst_sample_get_segment(sample));
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The stage outlives its pipeline's threads: its watcher holds it until the pipeline stops.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, stage.get(), nullptr);
    gst_object_unref(sink);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = "the encoding pipeline could not start";
        return nullptr;
    }
    TROVIX_LOG_INFO(logger, "Video encoder " + chosen + " for " + firstFile);
    std::thread([stage] { stage->watch(); }).detach();
    return stage;
}

std::optional<GstEncoderStage::Segment> GstEncoderStage::attach(Output output) {
    std::lock_guard lock(mutex_);
    if (closing_ || std::any_of(routes_.begin(), routes_.end(),
                                [](const Route& route) { return !route.finished; })) {
        return std::nullopt;
    }
    drainAt_.reset();
    Route route;
    route.id = nextSegment_++;
    route.output = std::move(output);
    routes_.push_back(std::move(route));
    return routes_.back().id;
}

bool GstEncoderStage::hasRoom() const {
    return gst_app_src_get_current_level_bytes(source_) < sourceLimit_;
}

GstEncoderStage::Push GstEncoderStage::push(Segment segment, GstBuffer* frame, double hostTime,
                                            std::uint64_t fileTime) {
    std::lock_guard lock(mutex_);
    const auto route = find(segment);
    if (closing_ && !failed_ && (route == routes_.end() || !route->first)) {
        return Push::elsewhere;  // the frame stays the caller's
    }
    if (closing_ || route == routes_.end() || route->finished) {
        gst_buffer_unref(frame);
        return Push::refused;
    }
    if (!origin_) {
        origin_ = hostTime;
    }
    if (!route->first) {
        // The segment's first picture: in the stage's time as it came, or just after the
        // picture before it when the clocks disagree, and a key frame so that its file
        // plays from the start.
        auto at =
            static_cast<std::uint64_t>(std::max(0.0, hostTime - *origin_) * kNanosecondsPerSecond);
        if (lastPushed_ && at <= *lastPushed_) {
            at = *lastPushed_ + GST_MSECOND;
        }
        route->first = at;
        route->shift = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(fileTime);
        if (lastPushed_) {
            GstPad* encoded = gst_element_get_static_pad(encoder_, "src");
            gst_pad_send_event(encoded, gst_video_event_new_upstream_force_key_unit(
                                            kStageTimeOrigin + at, TRUE, 0));
            gst_object_unref(encoded);
        }
    }
    const std::int64_t stageTime = static_cast<std::int64_t>(fileTime) + route->shift;
    if (stageTime < 0 || (lastPushed_ && static_cast<std::uint64_t>(stageTime) <= *lastPushed_)) {
        gst_buffer_unref(frame);
        return Push::refused;
    }
    GST_BUFFER_PTS(frame) = kStageTimeOrigin + static_cast<GstClockTime>(stageTime);
    if (gst_app_src_push_buffer(source_, frame) != GST_FLOW_OK) {
        return Push::refused;
    }
    lastPushed_ = route->last = static_cast<std::uint64_t>(stageTime);
    lastPushAt_ = std::chrono::steady_clock::now();
    return Push::accepted;
}

bool GstEncoderStage::finish(Segment segment) {
    std::vector<Output> gone;
    {
        std::lock_guard lock(mutex_);
        const auto route = find(segment);
        if (route == routes_.end()) {
            // Ended already, or let go by a drain before its first picture.
            return !droppedUnstarted_.contains(segment);
        }
        route->finished = true;
        // Written already (or nothing to write): its file ends now. Otherwise the picture that
        // ends it is still in the encoder, and comes out ahead of the next segment's or when
        // the stage drains.
        endWrittenRoutes(gone);
        if (segment + 1 == nextSegment_) {
            // Pictures stopped coming before the end (a lost camera): nothing will push the
            // last ones out, so the stage drains now; a next segment starts a new one.
            if (stalled()) {
                drainLocked();
            } else {
                drainAt_ =
                    std::chrono::steady_clock::now() + GstAssetWriterFactory::kNextSegmentWait;
            }
        }
    }
    wakeBusWatcher(pipeline_);
    return true;
}

void GstEncoderStage::detach(Segment segment) {
    std::vector<Output> gone;
    std::lock_guard lock(mutex_);
    const auto route = find(segment);
    if (route != routes_.end()) {
        gone.push_back(std::move(route->output));
        routes_.erase(route);
    }
    if (segment + 1 == nextSegment_) {
        drainAt_ = std::chrono::steady_clock::now() + GstAssetWriterFactory::kNextSegmentWait;
    }
    wakeBusWatcher(pipeline_);
}

std::deque<GstEncoderStage::Route>::iterator GstEncoderStage::find(Segment segment) {
    return std::find_if(routes_.begin(), routes_.end(),
                        [segment](const Route& route) { return route.id == segment; });
}

// Pictures come out in order: a finished segment whose last picture is written (or that
// pushed none) is whole.
void GstEncoderStage::endWrittenRoutes(std::vector<Output>& gone) {
    for (auto route = routes_.begin(); route != routes_.end();) {
        if (route->finished && (!route->first || (lastWritten_ && *lastWritten_ >= route->last))) {
            route->output.end();
            gone.push_back(std::move(route->output));
            route = routes_.erase(route);
        } else {
            ++route;
        }
    }
}

// The encoder's streaming thread: a coded picture goes to the segment whose pictures it is
// among, in that file's time.
void GstEncoderStage::route(GstBuffer* coded, GstCaps* caps, const GstSegment* segment) {
    // Encoders may move their output's timestamps and their segment with them: the running
    // time is the time pushed, from which the stage's own time is the part past its origin.
    const auto runningTime = [segment](GstClockTime time) {
        if (!GST_CLOCK_TIME_IS_VALID(time)) {
            return time;
        }
        guint64 running = time;
        if (segment != nullptr) {
            const int sign =
                gst_segment_to_running_time_full(segment, GST_FORMAT_TIME, time, &running);
            if (sign <= 0) {
                return sign < 0 ? GstClockTime(0) : GST_CLOCK_TIME_NONE;
            }
        }
        return running > kStageTimeOrigin ? static_cast<GstClockTime>(running - kStageTimeOrigin)
                                          : GstClockTime(0);
    };
    std::vector<Output> gone;
    std::lock_guard lock(mutex_);
    const GstClockTime time = runningTime(GST_BUFFER_PTS(coded));
    auto owner = routes_.end();
    for (auto route = routes_.begin(); route != routes_.end(); ++route) {
        if (route->first && GST_CLOCK_TIME_IS_VALID(time) && *route->first <= time) {
            owner = route;
        }
    }
    if (owner == routes_.end()) {
        gst_buffer_unref(coded);  // a picture of a segment that went without finishing
        return;
    }
    const std::int64_t shift = owner->shift;
    const auto retimed = [shift, &runningTime](GstClockTime bufferTime) {
        const GstClockTime stageTime = runningTime(bufferTime);
        return GST_CLOCK_TIME_IS_VALID(stageTime)
                   ? static_cast<GstClockTime>(
                         std::max<std::int64_t>(0, static_cast<std::int64_t>(stageTime) - shift))
                   : GST_CLOCK_TIME_NONE;
    };
    GST_BUFFER_PTS(coded) = retimed(GST_BUFFER_PTS(coded));
    GST_BUFFER_DTS(coded) = retimed(GST_BUFFER_DTS(coded));
    owner->output.write(coded, caps);
    lastWritten_ = std::max(lastWritten_.value_or(0), static_cast<std::uint64_t>(time));
    endWrittenRoutes(gone);
}

void GstEncoderStage::closeAll(const std::optional<std::string>& failure) {
    std::deque<Route> routes;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        failed_ = failure.has_value();
        routes.swap(routes_);
        // A segment still to come that has nothing here goes on with a stage of its own.
        if (!failed_) {
            for (auto route = routes.begin(); route != routes.end();) {
                if (!route->first && !route->finished) {
                    droppedUnstarted_.insert(route->id);
                    route = routes.erase(route);
                } else {
                    ++route;
                }
            }
        }
    }
    for (Route& route : routes) {
        if (failure) {
            route.output.fail(*failure);
        }
        route.output.end();
    }
}

void GstEncoderStage::drainLocked() {
    drainAt_.reset();
    closing_ = true;
    gst_app_src_end_of_stream(source_);
}

// With mutex_ held: a finished segment waits for its last pictures, and no later segment has
// pushed any that would bring them out.
bool GstEncoderStage::awaitingLastPictures() const {
    const bool waiting = std::any_of(routes_.begin(), routes_.end(), [this](const Route& route) {
        return route.finished && route.first && (!lastWritten_ || *lastWritten_ < route.last);
    });
    const bool nextStarted = std::any_of(routes_.begin(), routes_.end(), [](const Route& route) {
        return !route.finished && route.first;
    });
    return waiting && !nextStarted;
}

bool GstEncoderStage::stalled() const {
    return awaitingLastPictures() && std::chrono::steady_clock::now() - lastPushAt_ > kStallWait;
}

// With mutex_ held: when the watcher must look again by itself (at the drain's time, or when
// the wait for a finished segment's last pictures becomes a stall); none while the recording
// goes on, since finish and detach wake it.
std::optional<std::chrono::steady_clock::time_point> GstEncoderStage::nextLookLocked() const {
    std::optional<std::chrono::steady_clock::time_point> next = drainAt_;
    if (awaitingLastPictures()) {
        const auto stallAt = lastPushAt_ + kStallWait + std::chrono::milliseconds(1);
        next = next ? std::min(*next, stallAt) : stallAt;
    }
    return next;
}

// The watcher: drains the stage once its newest segment finished and no next one joined, and
// closes every waiting segment at the end of the stream or on an error.
void GstEncoderStage::watch() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::optional<std::chrono::steady_clock::time_point> drainDeadline;
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> nextLook;
        {
            std::lock_guard lock(mutex_);
            if (!closing_ &&
                ((drainAt_ && std::chrono::steady_clock::now() >= *drainAt_) || stalled())) {
                drainLocked();
            }
            if (closing_ && !drainDeadline) {
                drainDeadline = std::chrono::steady_clock::now() + kDrainTimeout;
            }
            nextLook = closing_ ? drainDeadline : nextLookLocked();
        }
        GstMessage* message = waitForEndOrError(bus, nextLook);
        if (message != nullptr) {
            std::optional<std::string> failure;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                failure = error != nullptr ? error->message : "unknown encoder error";
                g_clear_error(&error);
            }
            gst_message_unref(message);
            closeAll(failure);
            break;
        }
        if (drainDeadline && std::chrono::steady_clock::now() >= *drainDeadline) {
            closeAll(std::string("finishing took too long"));
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    TROVIX_LOG_INFO(logger_, "Video encoder " + encoderName_ + " finished");
}

// Whether two segments' pictures can come from one encoder.
bool sameEncoding(const AssetVideoSettings& a, const AssetVideoSettings& b) {
    // A time-lapse never shares the full rate's encoder: at a picture a second, the pictures of
    // the segment before it would wait seconds in the encoder to come out.
    return a.codec == b.codec && a.width == b.width && a.height == b.height &&
           a.averageBitRate == b.averageBitRate && a.maxKeyFrameInterval == b.maxKeyFrameInterval &&
           a.expectedSourceFrameRate == b.expectedSourceFrameRate && a.speedUp == b.speedUp;
}

std::shared_ptr<GstEncoderStage> GstEncoderStages::join(const std::vector<std::string>& encoders,
                                                        const AssetVideoSettings& video,
                                                        const std::string& file,
                                                        GstEncoderStage::Output output,
                                                        GstEncoderStage::Segment& segment,
                                                        std::string& error) {
    std::lock_guard lock(mutex_);
    auto stage = newest_.lock();
    if (stage && sameEncoding(stage->settings(), video)) {
        if (const auto joined = stage->attach(output)) {
            segment = *joined;
            return stage;
        }
    }
    stage = GstEncoderStage::start(encoders, video, file, logger_, error);
    if (!stage) {
        return nullptr;
    }
    // A new stage takes any segment.
    segment = *stage->attach(std::move(output));
    newest_ = stage;
    return stage;
}

}  // namespace trovix
