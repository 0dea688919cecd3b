#include "Platform/Capture/GstCaptureBackend.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "Platform/Media/GstInit.h"

namespace trovix {

void TestPattern::stampLuma(std::uint8_t* luma, int bytesPerRow, std::uint32_t frame) {
    for (int bit = 0; bit < kBits; ++bit) {
        const bool one = (frame >> (kBits - 1 - bit)) & 1u;
        for (int y = 0; y < kBlock; ++y) {
            std::memset(luma + y * bytesPerRow + bit * kBlock, one ? 235 : 16, kBlock);
        }
    }
}

void TestPattern::stampBgra(std::uint8_t* bgra, int bytesPerRow, std::uint32_t frame) {
    for (int bit = 0; bit < kBits; ++bit) {
        const std::uint8_t level = ((frame >> (kBits - 1 - bit)) & 1u) ? 255 : 0;
        for (int y = 0; y < kBlock; ++y) {
            std::uint8_t* row = bgra + y * bytesPerRow + bit * kBlock * 4;
            for (int x = 0; x < kBlock; ++x) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = level;
                row[x * 4 + 3] = 255;
            }
        }
    }
}

std::uint32_t TestPattern::readLuma(const std::uint8_t* luma, int bytesPerRow) {
    std::uint32_t frame = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const std::uint8_t centre = luma[(kBlock / 2) * bytesPerRow + bit * kBlock + kBlock / 2];
        frame = (frame << 1) | (centre > 128 ? 1u : 0u);
    }
    return frame;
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
                           {{1, 60}}});
    }
    return formats;
}

// A camera as GStreamer sees it: its formats, the one in use and the frame rate asked for.
class GstCaptureDevice final : public ICaptureDevice {
public:
    explicit GstCaptureDevice(std::vector<CaptureFormat> formats) : formats_(std::move(formats)) {}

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
    // Focus and exposure points are not something V4L2 cameras offer.
    bool isFocusPointOfInterestSupported() const override { return false; }
    void setFocusPointOfInterest(Point) override {}
    bool isFocusModeSupported(FocusMode) const override { return false; }
    void setFocusMode(FocusMode) override {}
    bool isExposurePointOfInterestSupported() const override { return false; }
    void setExposurePointOfInterest(Point) override {}
    bool isExposureModeSupported(ExposureMode) const override { return false; }
    void setExposureMode(ExposureMode) override {}

    // Frames per second asked for, as a fraction.
    std::pair<int, int> frameRate() const {
        if (frameDuration_.timescale <= 0 || frameDuration_.value <= 0) {
            return {30, 1};
        }
        return {frameDuration_.timescale, static_cast<int>(frameDuration_.value)};
    }

private:
    std::vector<CaptureFormat> formats_;
    std::size_t active_ = 0;
    FrameDuration frameDuration_;
};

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
    // Running time plus the pipeline's base time is the time on its clock, the monotonic
    // system clock that MediaClock reads too.
    return static_cast<double>(running + gst_element_get_base_time(pipeline)) / GST_SECOND;
}

}  // namespace

struct GstCaptureBackend::Impl {
    CaptureSources sources;
    std::shared_ptr<GstCaptureDevice> camera;
    bool videoInput = false;
    bool audioInput = false;
    std::optional<PixelFormat> videoFormat;
    BufferHandler videoHandler;
    BufferHandler audioHandler;
    CaptureSize preset{1920, 1080};
    CaptureSize builtPreset;  // what the running camera pipeline was made for
    std::pair<int, int> builtFrameRate{0, 0};
    GstElement* video = nullptr;
    GstElement* audio = nullptr;
    std::atomic<std::uint32_t> framesCaptured{0};

    ~Impl() { stop(); }

    void stop() {
        for (GstElement** pipeline : {&video, &audio}) {
            if (*pipeline != nullptr) {
                gst_element_set_state(*pipeline, GST_STATE_NULL);
                gst_object_unref(*pipeline);
                *pipeline = nullptr;
            }
        }
    }

    std::string videoSource() const {
        if (sources.camera == "test") {
            return "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
        }
        if (sources.camera.rfind("file:", 0) == 0) {
            return "filesrc name=source ! decodebin";
        }
        return "v4l2src name=source";
    }

    GstElement* buildVideo() {
        const auto [numerator, denominator] = camera->frameRate();
        builtPreset = preset;
        builtFrameRate = {numerator, denominator};
        const std::string format = *videoFormat == PixelFormat::yCbCr ? "NV12" : "BGRA";
        const bool replay = sources.camera.rfind("file:", 0) == 0;
        const std::string description =
            videoSource() +
            " ! videoconvert ! videoscale ! videorate drop-only=true ! "
            "video/x-raw,format=" +
            format + ",width=" + std::to_string(preset.width) +
            ",height=" + std::to_string(preset.height) + ",framerate=" + std::to_string(numerator) +
            "/" + std::to_string(denominator) + " ! capsfilter name=shape" +
            " ! appsink name=sink drop=true max-buffers=1 sync=" + (replay ? "true" : "false");
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        g_clear_error(&error);
        if (pipeline == nullptr) {
            return nullptr;
        }
        if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source")) {
            if (replay) {
                g_object_set(source, "location", sources.camera.substr(5).c_str(), nullptr);
            } else {
                g_object_set(source, "device", sources.camera.substr(5).c_str(), nullptr);
            }
            gst_object_unref(source);
        }
        if (sources.camera == "test") {
            GstElement* shape = gst_bin_get_by_name(GST_BIN(pipeline), "shape");
            GstPad* pad = gst_element_get_static_pad(shape, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::stampFrame, this, nullptr);
            gst_object_unref(pad);
            gst_object_unref(shape);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onVideoSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        return pipeline;
    }

    GstElement* buildAudio() {
        std::string source;
        if (sources.microphone == "test") {
            source =
                "audiotestsrc is-live=true wave=sine freq=440 volume=0.2 samplesperbuffer=1024";
        } else if (sources.microphone == "pulse") {
            source = "pulsesrc";
        } else if (sources.microphone.rfind("alsa:", 0) == 0) {
            source = "alsasrc name=source";
        } else {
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
            g_object_set(named, "device", sources.microphone.substr(5).c_str(), nullptr);
            gst_object_unref(named);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::onAudioSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        return pipeline;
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

    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample);
        auto frame = std::make_shared<GstVideoFrame>();
        if (caps == nullptr || !gst_video_info_from_caps(&info, caps) ||
            !gst_video_frame_map(frame.get(), &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        auto buffer = std::make_shared<SampleBuffer>();
        buffer->kind = SampleBuffer::Kind::video;
        const double time = captureTime(self->video, sample);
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
    const bool known =
        camera == "test" || camera.rfind("file:", 0) == 0 || camera.rfind("v4l2:", 0) == 0;
    if (!known) {
        return nullptr;
    }
    if (!impl_->camera) {
        impl_->camera = std::make_shared<GstCaptureDevice>(builtInFormats());
    }
    return impl_->camera;
}

std::optional<CameraPosition> GstCaptureBackend::defaultAudioDevicePosition() {
    if (impl_->sources.microphone == "none" || impl_->sources.microphone.empty()) {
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

void GstCaptureBackend::setPreset(CaptureSize size) {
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
    if (impl_->videoInput && impl_->videoFormat) {
        impl_->video = impl_->buildVideo();
    }
    if (impl_->audioInput && impl_->audioHandler) {
        impl_->audio = impl_->buildAudio();
    }
    for (GstElement* pipeline : {impl_->video, impl_->audio}) {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
        }
    }
}

void GstCaptureBackend::stopRunning() {
    impl_->stop();
}

}  // namespace trovix
