#include "Platform/Capture/GstCaptureBackend.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Capture/V4l2Controls.h"
#include "Platform/Capture/VideoRange.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Media/GstInit.h"
#include "Platform/Media/MediaThreads.h"

namespace trovix {
namespace {

double fractionValue(const GValue* value) {
    return static_cast<double>(gst_value_get_fraction_numerator(value)) /
           std::max(1, gst_value_get_fraction_denominator(value));
}

}  // namespace

std::vector<CaptureFormat> captureFormatsFromCaps(const GstCaps* caps) {
    std::vector<CaptureFormat> formats;
    if (caps == nullptr || gst_caps_is_any(caps)) {
        return formats;
    }
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* shape = gst_caps_get_structure(caps, i);
        int width = 0;
        int height = 0;
        if (!gst_structure_get_int(shape, "width", &width) ||
            !gst_structure_get_int(shape, "height", &height)) {
            continue;  // size ranges are not formats a session can pick
        }
        const char* pixels = gst_structure_get_string(shape, "format");
        const std::string description = std::string(gst_structure_get_name(shape)) + " " +
                                        (pixels != nullptr ? pixels : "") + " " +
                                        std::to_string(width) + "x" + std::to_string(height);
        CaptureFormat format{description, width, height, {}, {}};
        const GValue* rates = gst_structure_get_value(shape, "framerate");
        if (rates != nullptr && GST_VALUE_HOLDS_FRACTION(rates)) {
            const double rate = fractionValue(rates);
            format.frameRateRanges.push_back({rate, rate});
            format.listedFrameRates.emplace_back(gst_value_get_fraction_numerator(rates),
                                                 gst_value_get_fraction_denominator(rates));
        } else if (rates != nullptr && GST_VALUE_HOLDS_FRACTION_RANGE(rates)) {
            format.frameRateRanges.push_back(
                {fractionValue(gst_value_get_fraction_range_min(rates)),
                 fractionValue(gst_value_get_fraction_range_max(rates))});
        } else if (rates != nullptr && GST_VALUE_HOLDS_LIST(rates) &&
                   gst_value_list_get_size(rates) > 0) {
            FrameRateRange range{1e9, 0};
            for (guint r = 0; r < gst_value_list_get_size(rates); ++r) {
                const GValue* rate = gst_value_list_get_value(rates, r);
                if (GST_VALUE_HOLDS_FRACTION(rate)) {
                    range.minFrameRate = std::min(range.minFrameRate, fractionValue(rate));
                    range.maxFrameRate = std::max(range.maxFrameRate, fractionValue(rate));
                    format.listedFrameRates.emplace_back(gst_value_get_fraction_numerator(rate),
                                                         gst_value_get_fraction_denominator(rate));
                }
            }
            if (range.maxFrameRate > 0) {
                format.frameRateRanges.push_back(range);
            }
        }
        formats.push_back(std::move(format));
    }
    return formats;
}

std::string cameraCaps(const CaptureFormat& format, std::pair<int, int> frameRate) {
    const auto space = format.description.find(' ');
    const auto second = format.description.find(' ', space + 1);
    std::string caps = format.description.substr(0, space);
    if (second != std::string::npos && second > space + 1) {
        caps += ",format=" + format.description.substr(space + 1, second - space - 1);
    }
    caps += ",width=" + std::to_string(format.width) + ",height=" + std::to_string(format.height);
    if (const auto rate = captureFrameRate(format, frameRate)) {
        caps += ",framerate=" + std::to_string(rate->first) + "/" + std::to_string(rate->second);
    }
    return caps;
}

namespace {

// The test camera has one format per preset size, up to 60 frames per second.
std::vector<CaptureFormat> builtInFormats() {
    std::vector<CaptureFormat> formats;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720},
                                        std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        formats.push_back({"I420 " + std::to_string(width) + "x" + std::to_string(height),
                           width,
                           height,
                           {{1, 60}},
                           {}});
    }
    return formats;
}

// A camera as GStreamer sees it: its formats, the one in use and the frame rate asked for,
// and for V4L2 cameras the focus and exposure controls they have. V4L2 has no point of
// interest: the point is taken as "focus there once" and applied to the whole picture.
class GstCaptureDevice final : public ICaptureDevice {
public:
    GstCaptureDevice(std::vector<CaptureFormat> formats, std::optional<V4l2Controls> controls)
        : formats_(std::move(formats)), controls_(std::move(controls)) {}

    CameraPosition position() const override { return CameraPosition::back; }
    bool lockForConfiguration() override { return true; }
    void unlockForConfiguration() override {}
    const std::vector<CaptureFormat>& formats() const override { return formats_; }
    std::size_t activeFormatIndex() const override { return active_; }
    void setActiveFormatIndex(std::size_t index) override { active_ = index; }
    void setActiveVideoMaxFrameDuration(FrameDuration duration) override {
        frameDuration_ = duration;
    }
    void setActiveVideoMinFrameDuration(FrameDuration duration) override {
        frameDuration_ = duration;
    }
    bool isVideoHDRSupported() const override { return false; }
    void setAutomaticallyAdjustsVideoHDREnabled(bool) override {}
    void setVideoHDREnabled(bool) override {}
    bool isFocusPointOfInterestSupported() const override {
        return controls_ && controls_->hasAutoFocusSwitch();
    }
    void setFocusPointOfInterest(Point) override {}
    bool isFocusModeSupported(FocusMode mode) const override {
        if (!controls_) {
            return false;
        }
        return mode == FocusMode::autoFocus
                   ? controls_->hasFocusTrigger() || controls_->hasAutoFocusSwitch()
                   : controls_->hasAutoFocusSwitch();
    }
    void setFocusMode(FocusMode mode) override {
        if (!controls_) {
            return;
        }
        if (mode == FocusMode::locked) {
            controls_->setAutoFocus(false);  // the lens stays where it is
        } else if (mode == FocusMode::autoFocus && controls_->hasFocusTrigger()) {
            controls_->setAutoFocus(false);
            controls_->triggerFocus();  // focus once, then hold
        } else {
            controls_->setAutoFocus(true);
        }
    }
    bool isExposurePointOfInterestSupported() const override {
        return controls_ && controls_->hasAutoExposure();
    }
    void setExposurePointOfInterest(Point) override {}
    bool isExposureModeSupported(ExposureMode mode) const override {
        return controls_ && mode == ExposureMode::continuousAutoExposure &&
               controls_->hasAutoExposure();
    }
    void setExposureMode(ExposureMode mode) override {
        if (controls_ && mode == ExposureMode::continuousAutoExposure) {
            controls_->setContinuousAutoExposure();
        }
    }

    const CaptureFormat& activeFormat() const { return formats_[active_]; }

    // Frames per second asked for, as a fraction.
    std::pair<int, int> frameRate() const {
        if (frameDuration_.timescale <= 0 || frameDuration_.value <= 0) {
            return {30, 1};
        }
        return {frameDuration_.timescale, static_cast<int>(frameDuration_.value)};
    }

private:
    std::vector<CaptureFormat> formats_;
    std::optional<V4l2Controls> controls_;
    std::size_t active_ = 0;
    FrameDuration frameDuration_;
};

// The formats a V4L2 camera offers, read from its caps (one per pixel format and size).
std::vector<CaptureFormat> v4l2Formats(const std::string& node) {
    GstElement* source = gst_element_factory_make("v4l2src", nullptr);
    if (source == nullptr) {
        return {};
    }
    g_object_set(source, "device", node.c_str(), nullptr);
    std::vector<CaptureFormat> formats;
    if (gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstPad* pad = gst_element_get_static_pad(source, "src");
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        formats = captureFormatsFromCaps(caps);
        gst_caps_unref(caps);
        gst_object_unref(pad);
    }
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return formats;
}

// The clock every capture pipeline runs on: GStreamer's system clock on CLOCK_MONOTONIC, the
// clock MediaClock reads. A sound source would otherwise offer its own clock (PulseAudio's, an
// ALSA card's), and its times would not be host times.
GstClock* hostClock() {
    static GstClock* clock = [] {
        GstClock* system = gst_system_clock_obtain();
        g_object_set(system, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
        return system;  // kept for the process's life
    }();
    return clock;
}

double captureTime(GstElement* pipeline, GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        return -1;
    }
    const guint64 running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (running == GST_CLOCK_TIME_NONE) {
        return -1;
    }
    // Running time plus the pipeline's base time is the time on the pipeline's clock.
    const double onPipelineClock =
        static_cast<double>(running + gst_element_get_base_time(pipeline)) / GST_SECOND;
    GstClock* clock = gst_element_get_clock(pipeline);
    if (clock == nullptr) {
        return -1;
    }
    double time = onPipelineClock;
    // Every capture pipeline is given hostClock(); comparing the pointer keeps the per-buffer
    // path free of property look-ups.
    if (clock != hostClock()) {
        // Another clock than the one asked for: carried over to the host clock by the two
        // clocks' difference now.
        time += MediaClock::now() - static_cast<double>(gst_clock_get_time(clock)) / GST_SECOND;
    }
    gst_object_unref(clock);
    return time;
}

}  // namespace

struct GstCaptureBackend::Impl {
    CaptureSources sources;
    // Made on first use, which may come from the main thread (device configuration) or the
    // capture queue (start).
    std::mutex cameraMutex;
    std::shared_ptr<GstCaptureDevice> camera;  // guarded by cameraMutex until made
    bool videoInput = false;
    bool audioInput = false;
    std::optional<PixelFormat> videoFormat;
    std::atomic<bool> planarChroma{false};
    BufferHandler videoHandler;
    BufferHandler audioHandler;
    FrameSize preset{1920, 1080};
    FrameSize builtPreset;  // what the running camera pipeline was made for
    std::pair<int, int> builtFrameRate{0, 0};
    GstElement* video = nullptr;
    GstElement* audio = nullptr;
    std::atomic<std::uint32_t> framesCaptured{0};
    // The converted pictures' layout and range, as their caps said (the streaming thread only).
    GstVideoInfo convertedLayout{};
    bool fullRange = false;
    // A camera faster than the asked rate is brought down to it here (the streaming thread
    // only): seconds between pictures, 0 for a source at the asked rate by construction.
    double frameInterval = 0;
    std::optional<double> nextFrameDue;

    std::mutex faultMutex;
    FaultHandler faultHandler;  // guarded by faultMutex
    // Each pipeline run reports its first fault only (an error is often followed by more).
    std::atomic<bool> videoFaulted{false};
    std::atomic<bool> audioFaulted{false};

    ~Impl() { stop(); }

    void stop() {
        // What the sources post while they are taken down (an IP camera's connection closing
        // under its last request) is the stop itself, not a fault of the camera: it would
        // otherwise reach the recorder as a camera lost after recording ended.
        videoFaulted = true;
        audioFaulted = true;
        for (GstElement** pipeline : {&video, &audio}) {
            if (*pipeline != nullptr) {
                gst_element_set_state(*pipeline, GST_STATE_NULL);
                gst_object_unref(*pipeline);
                *pipeline = nullptr;
            }
        }
    }

    std::string videoSource() const {
        if (sources.camera.kind == CameraSource::Kind::test) {
            return "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
        }
        if (sources.camera.kind == CameraSource::Kind::file) {
            return "filesrc name=source ! decodebin";
        }
        if (sources.camera.kind == CameraSource::Kind::rtsp) {
            // A jitter buffer of 200 ms, not the default 2 s: the driver watches this picture.
            return "rtspsrc name=source latency=200 drop-on-latency=true ! decodebin";
        }
        // The camera's format that gives the session's picture at the asked rate, at a rate
        // it gives; decodebin decodes MJPEG (with the board's hardware decoder where it has
        // one), and the pictures past the asked rate are dropped as they arrive.
        const auto [numerator, denominator] = camera->frameRate();
        const double rate = static_cast<double>(numerator) / std::max(1, denominator);
        const auto& formats = camera->formats();
        const CaptureFormat& chosen = formats.empty()
                                          ? camera->activeFormat()
                                          : formats[chooseCaptureFormat(formats, preset, rate)];
        return "v4l2src name=source ! " + cameraCaps(chosen, camera->frameRate()) + " ! decodebin";
    }

    GstElement* buildVideo() {
        const auto [numerator, denominator] = camera->frameRate();
        builtPreset = preset;
        builtFrameRate = {numerator, denominator};
        const std::string format = *videoFormat == PixelFormat::rgb ? "BGRA"
                                   : planarChroma                   ? "I420"
                                                                    : "NV12";
        const bool replay = sources.camera.kind == CameraSource::Kind::file;
        const std::string shape = "video/x-raw,format=" + format +
                                  ",width=" + std::to_string(preset.width) +
                                  ",height=" + std::to_string(preset.height);
        // The test camera draws the session's picture at its rate itself: nothing to convert,
        // and its frames reach the stamp unshared. The others' rate is capped, not fixed, and
        // by dropping pictures as they arrive rather than by videorate: a source slower than
        // asked (a movie of 10 fps, a camera in low light) passes at its own rate instead of
        // failing to negotiate, and no picture is held back (videorate keeps the last one, so
        // a decoder's own picture passed through unconverted was copied whole each frame into
        // new memory, 3 MB at 1080p).
        const std::string picture = sources.camera.kind == CameraSource::Kind::test
                                        ? shape + ",framerate=" + std::to_string(numerator) + "/" +
                                              std::to_string(denominator)
                                        : "videoconvert name=convert ! videoscale ! " + shape;
        frameInterval = sources.camera.kind == CameraSource::Kind::test || numerator <= 0
                            ? 0
                            : static_cast<double>(denominator) / numerator;
        nextFrameDue.reset();
        const std::string description = videoSource() + " ! " + picture +
                                        " ! capsfilter name=shape ! appsink name=sink drop=true "
                                        "max-buffers=1 enable-last-sample=false sync=" +
                                        (replay ? "true" : "false");
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        g_clear_error(&error);
        if (pipeline == nullptr) {
            return nullptr;
        }
        if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source")) {
            configureSource(source);
            gst_object_unref(source);
        }
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(&Impl::onElementAdded),
                         nullptr);
        if (sources.camera.kind == CameraSource::Kind::test) {
            GstElement* shape = gst_bin_get_by_name(GST_BIN(pipeline), "shape");
            GstPad* pad = gst_element_get_static_pad(shape, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::stampFrame, this, nullptr);
            gst_object_unref(pad);
            gst_object_unref(shape);
        } else if (*videoFormat == PixelFormat::yCbCr) {
            // Where each converted picture is still the converter's alone.
            GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), "convert");
            GstPad* pad = gst_element_get_static_pad(convert, "src");
            fullRange = false;
            gst_pad_add_probe(pad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              &Impl::squeezeRange, this, nullptr);
            gst_object_unref(pad);
            gst_object_unref(convert);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::markDrawableInPlace, nullptr,
                          nullptr);
        gst_object_unref(sinkPad);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onVideoSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        return pipeline;
    }

    void configureSource(GstElement* source) const {
        const CameraSource& camera = sources.camera;
        switch (camera.kind) {
            case CameraSource::Kind::file:
                g_object_set(source, "location", camera.path.c_str(), nullptr);
                break;
            case CameraSource::Kind::v4l2:
                g_object_set(source, "device", camera.path.c_str(), nullptr);
                break;
            case CameraSource::Kind::rtsp:
                g_object_set(source, "location", camera.url.c_str(), nullptr);
                if (!camera.user.empty()) {
                    g_object_set(source, "user-id", camera.user.c_str(), "user-pw",
                                 camera.password.c_str(), nullptr);
                }
                // Only the picture: an IP camera's sound stream would stay unlinked.
                g_signal_connect(source, "select-stream", G_CALLBACK(&Impl::isVideoStream),
                                 nullptr);
                break;
            case CameraSource::Kind::test:
                break;
        }
    }

    static gboolean isVideoStream(GstElement*, guint, GstCaps* caps, gpointer) {
        const GstStructure* stream = gst_caps_get_structure(caps, 0);
        const char* media = stream != nullptr ? gst_structure_get_string(stream, "media") : nullptr;
        return media != nullptr && std::strcmp(media, "video") == 0;
    }

    GstElement* buildAudio() {
        std::string source;
        switch (sources.microphone.kind) {
            case MicrophoneSource::Kind::test:
                source =
                    "audiotestsrc is-live=true wave=sine freq=440 volume=0.2 "
                    "samplesperbuffer=1024";
                break;
            case MicrophoneSource::Kind::pulse:
                source = "pulsesrc";
                break;
            case MicrophoneSource::Kind::alsa:
                source = "alsasrc name=source";
                break;
            case MicrophoneSource::Kind::none:
                return nullptr;
        }
        const std::string description = source +
                                        " ! audioconvert ! audioresample ! "
                                        "audio/x-raw,format=S16LE,channels=1,layout=interleaved"
                                        " ! appsink name=sink sync=false max-buffers=16";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        g_clear_error(&error);
        if (pipeline == nullptr) {
            return nullptr;
        }
        if (GstElement* named = gst_bin_get_by_name(GST_BIN(pipeline), "source")) {
            g_object_set(named, "device", sources.microphone.device.c_str(), nullptr);
            gst_object_unref(named);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onAudioSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        return pipeline;
    }

    // A decoder that renders directly into its output buffers keeps the reference pictures
    // it shares with the stream (every H.264 and HEVC picture), so each buffer it finishes is
    // shared and is copied whole into fresh memory to be pushed: 770 new pages a 1080p frame.
    // Without direct rendering it decodes into its own reused pictures and copies into
    // buffers of the negotiated pool, which come back frame after frame.
    // Its frame threads as MediaThreads chooses (libav's own choice, a thread a core, holds a
    // picture in flight for each): on two cores the picture encoder's two threads already
    // keep both busy and the decoder's only add hand-offs (with them the whole recorder
    // switched threads about twice as often on an H.264 camera at 1080p30), and a picture is
    // decoded in 6 ms, a fifth of a frame's time.
    static void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
        GObjectClass* type = G_OBJECT_GET_CLASS(element);
        if (g_object_class_find_property(type, "direct-rendering") == nullptr) {
            return;
        }
        g_object_set(element, "direct-rendering", FALSE, nullptr);
        if (g_object_class_find_property(type, "max-threads") != nullptr) {
            g_object_set(element, "max-threads",
                         static_cast<gint>(MediaThreads::ofThisProcess().decoderThreads), nullptr);
        }
    }

    // A camera's full-range pictures (0-255: an MJPEG camera's) brought into the range the
    // recorded movies are labelled with. In place and by table: GStreamer's converter changes
    // the range only along with the colour matrix, which made an MJPEG recording at 1080p30
    // cost 40 % more CPU.
    static GstPadProbeReturn squeezeRange(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                self->fullRange =
                    gst_video_info_from_caps(&self->convertedLayout, caps) &&
                    (GST_VIDEO_INFO_FORMAT(&self->convertedLayout) == GST_VIDEO_FORMAT_NV12 ||
                     GST_VIDEO_INFO_FORMAT(&self->convertedLayout) == GST_VIDEO_FORMAT_I420) &&
                    self->convertedLayout.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
            }
            return GST_PAD_PROBE_OK;
        }
        if (!self->fullRange) {
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &self->convertedLayout, buffer, GST_MAP_WRITE)) {
            const auto plane = [&frame](int index) {
                return static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, index));
            };
            const auto stride = [&frame](int index) {
                return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, index);
            };
            if (GST_VIDEO_FRAME_N_PLANES(&frame) == 3) {
                squeezeFullRangeI420(plane(0), stride(0), plane(1), stride(1), plane(2), stride(2),
                                     GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
            } else {
                squeezeFullRangeNv12(plane(0), stride(0), plane(1), stride(1),
                                     GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
            }
            gst_video_frame_unmap(&frame);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn stampFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            const std::uint32_t frame = self->framesCaptured.fetch_add(1);
            if (*self->videoFormat == PixelFormat::yCbCr) {
                TestPattern::stampLuma(map.data, self->preset.width, frame);
            } else {
                TestPattern::stampBgra(map.data, self->preset.width * 4, frame);
            }
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    void report(GstElement* pipeline, CaptureFault::Kind kind, std::string message) {
        report(pipeline == video ? CaptureFault::Source::camera : CaptureFault::Source::microphone,
               kind, std::move(message));
    }

    void report(CaptureFault::Source source, CaptureFault::Kind kind, std::string message) {
        const bool camera = source == CaptureFault::Source::camera;
        std::atomic<bool>& faulted = camera ? videoFaulted : audioFaulted;
        if (faulted.exchange(true)) {
            return;
        }
        FaultHandler handler;
        {
            std::lock_guard lock(faultMutex);
            handler = faultHandler;
        }
        if (handler) {
            handler({source, kind, std::move(message)});
        }
    }

    // On the host clock, reporting through onBusMessage.
    void play(GstElement* pipeline) {
        if (pipeline == nullptr) {
            return;
        }
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), hostClock());
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, &Impl::onBusMessage, this, nullptr);
        gst_object_unref(bus);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            report(pipeline, CaptureFault::Kind::error, "the source would not start");
        }
    }

    // Runs on whichever thread posts the message (a streaming thread): it only reports, and
    // drops every message, since nothing pops this bus (passed on, they would pile up for the
    // pipeline's life: a state change, a stream start, a latency note at every start).
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            std::string text = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            g_free(debug);
            self->report(self->pipelineOf(message), CaptureFault::Kind::error, std::move(text));
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            self->report(self->pipelineOf(message), CaptureFault::Kind::ended, "end of stream");
        }
        return GST_BUS_DROP;
    }

    GstElement* pipelineOf(GstMessage* message) const {
        for (GstObject* object = GST_MESSAGE_SRC(message); object != nullptr;
             object = GST_OBJECT_PARENT(object)) {
            if (object == GST_OBJECT(video)) {
                return video;
            }
        }
        return audio;
    }

    // Pictures that reach the sink the recorder's alone: no one else holds them (a decoder that
    // keeps its output as a reference, or only as long as it keeps its own reference picture,
    // shares them), they lie in plain memory (mapping gives the memory itself), and they come
    // from a pool that grows as needed or from none, so the encoder may hold them for as long as
    // it needs. A camera's own pool of a few buffers (V4L2's) would run dry meanwhile: its
    // pictures are copied. Told by a flag set before the sink, which holds the picture itself
    // while it hands it over. A pool clears the flag when the picture comes back.
    static constexpr GstBufferFlags kDrawableInPlace = GST_BUFFER_FLAG_LAST;

    static bool isDrawableInPlace(GstBuffer* picture) {
        if (!gst_buffer_is_writable(picture) || !gst_buffer_is_all_memory_writable(picture)) {
            return false;
        }
        for (guint index = 0; index < gst_buffer_n_memory(picture); ++index) {
            if (!gst_memory_is_type(gst_buffer_peek_memory(picture, index), GST_ALLOCATOR_SYSMEM)) {
                return false;
            }
        }
        if (picture->pool == nullptr) {
            return true;
        }
        GstStructure* config = gst_buffer_pool_get_config(picture->pool);
        guint least = 0;
        guint most = 0;
        const bool known =
            gst_buffer_pool_config_get_params(config, nullptr, nullptr, &least, &most);
        gst_structure_free(config);
        return known && most == 0;
    }

    static GstPadProbeReturn markDrawableInPlace(GstPad*, GstPadProbeInfo* info, gpointer) {
        GstBuffer* picture = GST_PAD_PROBE_INFO_BUFFER(info);
        if (isDrawableInPlace(picture)) {
            GST_BUFFER_FLAG_SET(picture, kDrawableInPlace);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        const double time = captureTime(self->video, sample);
        if (self->frameInterval > 0 && time >= 0) {
            // A quarter of a picture's time early still counts as on time: clocks jitter.
            if (self->nextFrameDue && time < *self->nextFrameDue - self->frameInterval / 4) {
                gst_sample_unref(sample);
                return GST_FLOW_OK;
            }
            self->nextFrameDue = time + self->frameInterval;
        }
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* picture = gst_sample_get_buffer(sample);
        auto frame = std::make_shared<GstVideoFrame>();
        if (caps == nullptr || picture == nullptr || !gst_video_info_from_caps(&info, caps) ||
            !gst_video_frame_map(frame.get(), &info, picture, GST_MAP_READ)) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        auto buffer = std::make_shared<SampleBuffer>();
        buffer->planesWritable = GST_BUFFER_FLAG_IS_SET(picture, kDrawableInPlace);
        buffer->kind = SampleBuffer::Kind::video;
        if (time >= 0) {
            buffer->presentationTime = time;
        }
        buffer->pixelFormat = *self->videoFormat;
        buffer->width = GST_VIDEO_INFO_WIDTH(&info);
        buffer->height = GST_VIDEO_INFO_HEIGHT(&info);
        for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(frame.get()); ++plane) {
            buffer->planes.push_back(
                {static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame.get(), plane)),
                 GST_VIDEO_FRAME_COMP_WIDTH(frame.get(), plane == 0 ? 0 : 1),
                 GST_VIDEO_FRAME_COMP_HEIGHT(frame.get(), plane == 0 ? 0 : 1),
                 GST_VIDEO_FRAME_PLANE_STRIDE(frame.get(), plane)});
        }
        // The frame stays mapped (no copy) while anyone holds the buffer.
        buffer->storage = std::shared_ptr<void>(frame.get(), [frame, sample](void*) mutable {
            gst_video_frame_unmap(frame.get());
            gst_sample_unref(sample);
        });
        if (self->videoHandler) {
            self->videoHandler(std::move(buffer));
        }
        return GST_FLOW_OK;
    }

    static GstFlowReturn onAudioSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        GstStructure* shape = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int rate = 0;
        int channels = 0;
        gst_structure_get_int(shape, "rate", &rate);
        gst_structure_get_int(shape, "channels", &channels);
        auto map = std::make_shared<GstMapInfo>();
        GstBuffer* gstBuffer = gst_sample_get_buffer(sample);
        if (rate <= 0 || channels <= 0 || !gst_buffer_map(gstBuffer, map.get(), GST_MAP_READ)) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        auto buffer = std::make_shared<SampleBuffer>();
        buffer->kind = SampleBuffer::Kind::audio;
        const double time = captureTime(self->audio, sample);
        if (time >= 0) {
            buffer->presentationTime = time;
        }
        buffer->samples = reinterpret_cast<const std::int16_t*>(map->data);
        buffer->channels = channels;
        buffer->sampleRate = rate;
        buffer->frameCount =
            map->size / (sizeof(std::int16_t) * static_cast<std::size_t>(channels));
        buffer->storage = std::shared_ptr<void>(map.get(), [map, sample](void*) {
            gst_buffer_unmap(gst_sample_get_buffer(sample), map.get());
            gst_sample_unref(sample);
        });
        if (self->audioHandler) {
            self->audioHandler(std::move(buffer));
        }
        return GST_FLOW_OK;
    }
};

GstCaptureBackend::GstCaptureBackend(CaptureSources sources) : impl_(std::make_unique<Impl>()) {
    ensureGstInitialized();
    impl_->sources = std::move(sources);
}

GstCaptureBackend::~GstCaptureBackend() = default;

std::shared_ptr<ICaptureDevice> GstCaptureBackend::defaultVideoDevice() {
    const auto& camera = impl_->sources.camera;
    std::lock_guard lock(impl_->cameraMutex);
    if (!impl_->camera) {
        if (camera.kind == CameraSource::Kind::v4l2) {
            auto formats = v4l2Formats(camera.path.string());
            if (formats.empty()) {
                return nullptr;  // no such camera, or not one we can use
            }
            impl_->camera = std::make_shared<GstCaptureDevice>(std::move(formats),
                                                               V4l2Controls(camera.path.string()));
        } else {
            impl_->camera = std::make_shared<GstCaptureDevice>(builtInFormats(), std::nullopt);
        }
    }
    return impl_->camera;
}

std::optional<CameraPosition> GstCaptureBackend::defaultAudioDevicePosition() {
    if (impl_->sources.microphone.kind == MicrophoneSource::Kind::none) {
        return std::nullopt;
    }
    return CameraPosition::unspecified;
}

bool GstCaptureBackend::addVideoInput(const std::shared_ptr<ICaptureDevice>& device) {
    if (impl_->videoInput || device != impl_->camera) {
        return false;
    }
    impl_->videoInput = true;
    return true;
}

bool GstCaptureBackend::addAudioInput() {
    if (impl_->audioInput) {
        return false;
    }
    impl_->audioInput = true;
    return true;
}

bool GstCaptureBackend::addVideoOutput(PixelFormat format, BufferHandler handler) {
    if (impl_->videoFormat) {
        return false;
    }
    impl_->videoFormat = format;
    impl_->videoHandler = std::move(handler);
    return true;
}

bool GstCaptureBackend::addAudioOutput(BufferHandler handler) {
    if (impl_->audioHandler) {
        return false;
    }
    impl_->audioHandler = std::move(handler);
    return true;
}

void GstCaptureBackend::setPlanarChroma(bool planar) {
    impl_->planarChroma = planar;
}

void GstCaptureBackend::setPreset(FrameSize size) {
    impl_->preset = size;
}

void GstCaptureBackend::commitConfiguration() {
    // A new picture size or frame rate needs a new camera pipeline.
    if (impl_->video != nullptr && impl_->camera &&
        (impl_->builtPreset != impl_->preset ||
         impl_->builtFrameRate != impl_->camera->frameRate())) {
        stopRunning();
        startRunning();
    }
}

void GstCaptureBackend::setVideoOrientation(CameraOrientation) {
    // Cameras on a car's dashboard are mounted the right way up; nothing to turn.
}

void GstCaptureBackend::startRunning() {
    if (impl_->video != nullptr || impl_->audio != nullptr) {
        return;
    }
    impl_->videoFaulted = false;
    impl_->audioFaulted = false;
    if (impl_->videoInput && impl_->videoFormat) {
        impl_->video = impl_->buildVideo();
        if (impl_->video == nullptr) {
            impl_->report(CaptureFault::Source::camera, CaptureFault::Kind::error,
                          "the camera's pipeline could not be built");
        }
    }
    if (impl_->audioInput && impl_->audioHandler) {
        impl_->audio = impl_->buildAudio();
        if (impl_->audio == nullptr) {
            impl_->report(CaptureFault::Source::microphone, CaptureFault::Kind::error,
                          "the microphone's pipeline could not be built");
        }
    }
    for (GstElement* pipeline : {impl_->video, impl_->audio}) {
        impl_->play(pipeline);
    }
}

void GstCaptureBackend::restartAudio() {
    if (impl_->video == nullptr || !impl_->audioFaulted || !impl_->audioInput ||
        !impl_->audioHandler) {
        return;  // not running, or the microphone never stopped
    }
    if (impl_->audio != nullptr) {
        gst_element_set_state(impl_->audio, GST_STATE_NULL);
        gst_object_unref(impl_->audio);
    }
    impl_->audioFaulted = false;
    impl_->audio = impl_->buildAudio();
    if (impl_->audio == nullptr) {
        impl_->report(CaptureFault::Source::microphone, CaptureFault::Kind::error,
                      "the microphone's pipeline could not be built");
        return;
    }
    impl_->play(impl_->audio);
}

void GstCaptureBackend::stopRunning() {
    impl_->stop();
}

void GstCaptureBackend::setFaultHandler(FaultHandler handler) {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faultHandler = std::move(handler);
}

}  // namespace trovix
