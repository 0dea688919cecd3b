/*
 * Reads movies back through GStreamer's discoverer and produces them by running pipelines
 * described in text. Both directions initialise GStreamer first and block the calling thread until
 * the work ends or a time limit passes. The two movie makers only compose a description;
 * `encodeMovie` runs it and finds the output element by the name "sink", so each description has
 * to carry that name.
 */
#include "MovieInspector.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "Platform/Media/GstInit.h"

namespace trovix::testing {
namespace {

std::string capsText(GstDiscovererStreamInfo* stream) {
    // The caps reference and the text are both owned here, so the text is copied into the string
    // before either is released.
    GstCaps* caps = gst_discoverer_stream_info_get_caps(stream);
    gchar* text = gst_caps_to_string(caps);
    std::string result = text;
    g_free(text);
    gst_caps_unref(caps);
    return result;
}

}  // namespace

MovieInfo inspectMovie(const std::filesystem::path& file) {
    ensureGstInitialized();
    MovieInfo result;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    gchar* uri = gst_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
    g_free(uri);
    // An info object can come back with a result other than OK, so both are checked. Otherwise the
    // defaults stand: not playable, no duration, no streams.
    if (info != nullptr && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        result.playable = true;
        // GStreamer counts in nanoseconds, so 2500000000 becomes 2.5. The cast comes before the
        // division to keep the fraction.
        result.duration = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* videos = gst_discoverer_info_get_video_streams(info);
        for (GList* item = videos; item != nullptr; item = item->next) {
            auto* stream = GST_DISCOVERER_VIDEO_INFO(item->data);
            MovieInfo::Video video;
            video.caps = capsText(GST_DISCOVERER_STREAM_INFO(stream));
            video.width = static_cast<int>(gst_discoverer_video_info_get_width(stream));
            video.height = static_cast<int>(gst_discoverer_video_info_get_height(stream));
            const auto denominator = gst_discoverer_video_info_get_framerate_denom(stream);
            // The rate is a fraction: 30000/1001 gives about 29.97. A zero denominator yields 0
            // instead of a division by zero.
            video.frameRate =
                denominator == 0
                    ? 0
                    : static_cast<double>(gst_discoverer_video_info_get_framerate_num(stream)) /
                          denominator;
            result.videos.push_back(video);
        }
        // Frees the list together with its references to the stream infos; the caps and figures
        // were copied out above.
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(info);
        for (GList* item = audios; item != nullptr; item = item->next) {
            auto* stream = GST_DISCOVERER_AUDIO_INFO(item->data);
            MovieInfo::Audio audio;
            audio.caps = capsText(GST_DISCOVERER_STREAM_INFO(stream));
            audio.channels = static_cast<int>(gst_discoverer_audio_info_get_channels(stream));
            audio.sampleRate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(stream));
            result.audios.push_back(audio);
        }
        gst_discoverer_stream_info_list_free(audios);
    }
    // Outside the success branch, because a failed discovery may also hand back an info to
    // release.
    if (info != nullptr) {
        g_object_unref(info);
    }
    g_object_unref(discoverer);
    return result;
}

bool encodeMovie(const std::filesystem::path& file, const std::string& description) {
    ensureGstInitialized();
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        return false;
    }
    // The lookup returns a reference of its own, dropped once the location is set; the pipeline
    // keeps the element alive. The location must be set before the pipeline starts, since the sink
    // opens its file on the way up.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", file.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Whichever comes first decides: end of stream is success, while an error or 30 s without
    // either message counts as failure.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Elements must be back in the NULL state before their last reference goes; this also makes
    // the sink close its file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return finished;
}

bool makeTestMovie(const std::filesystem::path& file, int frames) {
    // `num-buffers` makes the source send end of stream, which `encodeMovie` waits for. At 10 fps,
    // 20 frames make a movie of 2 s.
    return encodeMovie(file, "videotestsrc num-buffers=" + std::to_string(frames) +
                                 " ! video/x-raw,width=160,height=120,framerate=10/1 ! x264enc ! "
                                 "h264parse ! qtmux ! filesink name=sink");
}

bool makeCameraMovie(const std::filesystem::path& file, int frames, int width, int height,
                     const std::string& encodeAndMux, const std::string& pattern) {
    // `pattern` is placed before the first "!", so further properties written after the pattern's
    // name also apply to the source.
    return encodeMovie(file, "videotestsrc num-buffers=" + std::to_string(frames) +
                                 " pattern=" + pattern +
                                 " ! video/x-raw,format=I420,"
                                 "width=" +
                                 std::to_string(width) + ",height=" + std::to_string(height) +
                                 ",framerate=30/1 ! " + encodeAndMux + " ! filesink name=sink");
}

}  // namespace trovix::testing
