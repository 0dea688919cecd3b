/*
 * Decodes just far enough into a movie to get one JPEG. A pipeline is built from a text
 * description, given the file's path and paused, which brings one encoded picture to the sink. Its
 * bytes are copied out before the pipeline is shut down.
 */
#include "Platform/Media/GstThumbnailMaker.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "Platform/Media/GstInit.h"

namespace trovix {

std::string movieThumbnailJpeg(const std::filesystem::path& movie, int width, std::string& error) {
    ensureGstInitialized();
    // The picture track only: a sound track left unlinked would stop the demuxer.
    const std::string description =
        "filesrc name=source ! qtdemux name=demuxer demuxer.video_0 ! decodebin ! videoconvert ! "
        "videoscale ! video/x-raw,width=" +
        std::to_string(width) +
        ",pixel-aspect-ratio=1/1 ! jpegenc quality=75 ! appsink name=sink sync=false";
    GError* parseError = nullptr;
    // The caps fix only the width and square pixels, so the scaler chooses the height: a 1920x1080
    // movie at width 320 comes out 180 high.
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    // The parser can return a pipeline and an error together; either case is a failure, and both
    // objects are released.
    if (pipeline == nullptr || parseError != nullptr) {
        error = parseError != nullptr ? parseError->message : "cannot build the pipeline";
        g_clear_error(&parseError);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return {};
    }
    // The path is set as a property, never written into the description.
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", movie.c_str(), nullptr);
    gst_object_unref(source);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    std::string jpeg;
    // The state change may return before it is complete; the pull below does the waiting, ten
    // seconds at most.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // The first picture reaches the sink as the pipeline prerolls.
    if (GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Copied because the mapped memory may not be used after the unmap.
            jpeg.assign(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    if (jpeg.empty()) {
        error = "no picture could be read";
    }
    // An element must be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return jpeg;
}

}  // namespace trovix
