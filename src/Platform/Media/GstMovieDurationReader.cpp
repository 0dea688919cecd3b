/*
 * Measures a movie by letting GStreamer's discoverer inspect it on the calling thread. Cheap file
 * checks come first, then the discovery, then the demand for a video stream and a valid duration.
 * A step that fails gives 0, so callers have no separate error to handle.
 */
#include "Platform/Media/GstMovieDurationReader.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <memory>
#include <system_error>

#include "Platform/Media/GstInit.h"

namespace trovix {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

GstMovieDurationReader::GstMovieDurationReader(std::chrono::seconds timeout) : timeout_(timeout) {
    ensureGstInitialized();
}

double GstMovieDurationReader::durationSeconds(const std::filesystem::path& file) const {
    std::error_code error;
    // The error_code overloads report a missing or unreadable file without throwing; `error` is
    // tested last because file_size sets it.
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) == 0 || error) {
        return 0;
    }
    GError* failure = nullptr;
    std::unique_ptr<GstDiscoverer, GObjectUnref> discoverer(
        gst_discoverer_new(static_cast<GstClockTime>(timeout_.count()) * GST_SECOND, &failure));
    if (!discoverer) {
        g_clear_error(&failure);
        return 0;
    }
    gchar* uri = gst_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr);
    if (uri == nullptr) {
        return 0;
    }
    std::unique_ptr<GstDiscovererInfo, GObjectUnref> info(
        gst_discoverer_discover_uri(discoverer.get(), uri, &failure));
    g_free(uri);
    g_clear_error(&failure);
    // The discoverer can return an info object even for a failed inspection, so the result code
    // decides.
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) {
        return 0;
    }
    // A file without a picture is no footage, whatever its container or its sound says.
    GList* videos = gst_discoverer_info_get_video_streams(info.get());
    const bool hasMedia = videos != nullptr;
    gst_discoverer_stream_info_list_free(videos);
    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    if (!hasMedia || !GST_CLOCK_TIME_IS_VALID(duration)) {
        return 0;
    }
    // GStreamer counts nanoseconds: 2,500,000,000 becomes 2.5.
    return static_cast<double>(duration) / static_cast<double>(GST_SECOND);
}

}  // namespace trovix
