/*
 * Makes, decodes and measures pictures and sound for tests, with GStreamer for media and zlib for
 * PNG files. Movies are opened by a pipeline description ending in an appsink; video frames pulled
 * from it are mapped, copied with their row padding dropped, and handed on. forEachSample() runs
 * that loop for the luma, key frame and picture readers, while the test picture and the sound
 * reader pull for themselves. Each pull waits at most ten seconds, so a stalled pipeline ends with
 * what was gathered so far. The functions at the end turn rendered pixels into contrast ratios by
 * the WCAG formulas.
 */
#include "TestPictures.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/Media/GstInit.h"

namespace trovix::testing {

// NV12 chroma has half the width and height but two bytes per texel, so its rows are as long as
// the luma rows: 640x480 has 320x240 chroma texels in rows of 640 bytes. The planes are given
// pointers into this picture's vectors, so keep it alive and unchanged while they are in use.
std::vector<PlaneTexture> Nv12Picture::planes() const {
    PlaneTexture lumaPlane{PlaneTexture::Format::r8, width, height, width, luma.data(), nullptr};
    PlaneTexture chromaPlane{
        PlaneTexture::Format::rg8, width / 2, height / 2, width, chroma.data(), nullptr};
    return {lumaPlane, chromaPlane};
}

Nv12Picture uniformPicture(int width, int height, std::uint8_t y, std::uint8_t cb,
                           std::uint8_t cr) {
    Nv12Picture picture{
        width, height, std::vector<std::uint8_t>(std::size_t(width) * height, y), {}};
    // One Cb, Cr pair serves a 2x2 block of pixels: a 4x4 picture has 8 chroma bytes, or 4 pairs.
    // Width and height are expected to be even.
    picture.chroma.resize(std::size_t(width) * (height / 2));
    for (std::size_t i = 0; i + 1 < picture.chroma.size(); i += 2) {
        picture.chroma[i] = cb;
        picture.chroma[i + 1] = cr;
    }
    return picture;
}

namespace {

// One plane of a mapped frame, rows packed.
std::vector<std::uint8_t> packedPlane(const GstVideoFrame& frame, int plane, int rowBytes,
                                      int rows) {
    // Rows in a mapped frame can be padded, so they are copied one by one: a 638-byte row with a
    // stride of 640 leaves 2 bytes behind each time. `rowBytes` counts bytes, not pixels, so a
    // BGRA caller passes four times the width.
    std::vector<std::uint8_t> packed(std::size_t(rowBytes) * rows);
    const auto* source =
        static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const auto stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane));
    for (int row = 0; row < rows; ++row) {
        std::memcpy(packed.data() + std::size_t(row) * rowBytes, source + row * stride,
                    std::size_t(rowBytes));
    }
    return packed;
}

}  // namespace

// A pipeline that cannot be built, or gives no mappable frame in time, yields a
// default-constructed picture.
Nv12Picture testCameraPicture(int width, int height) {
    ensureGstInitialized();
    const std::string description =
        "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=NV12,width=" +
        std::to_string(width) + ",height=" + std::to_string(height) + " ! appsink name=sink";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return {};
    }
    // gst_bin_get_by_name() returns a reference of its own, so the sink is released separately
    // from the pipeline.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    Nv12Picture picture;
    if (sample) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            picture.width = width;
            picture.height = height;
            picture.luma = packedPlane(frame, 0, width, height);
            picture.chroma = packedPlane(frame, 1, width, height / 2);
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
    }
    // GStreamer elements must be back in the NULL state before their last reference goes, so this
    // comes ahead of the unrefs.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return picture;
}

namespace {

// A PNG chunk is a big-endian length, a four-letter type, the data and a CRC. The length covers
// the data alone, but the CRC covers type and data, so an empty IEND has length 0 and a CRC over
// its four letters.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    const char header[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
    png.append(header, 4);
    const std::string body = std::string(type, 4) + data;
    png += body;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    const char tail[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    png.append(tail, 4);
}

}  // namespace

// Writes 8-bit RGB; alpha is dropped, so transparent pixels show their stored colour.
bool writePng(const std::filesystem::path& file, const BgraImage& image) {
    const int width = image.width();
    const int height = image.height();
    // PNG wants a filter byte before each row, then three bytes per pixel: a 2x2 image makes 2 *
    // (1 + 6) = 14 bytes before compression.
    std::string raw;
    raw.reserve(std::size_t(height) * (1 + std::size_t(width) * 3));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const std::uint8_t* row = image.data() + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue first and PNG wants red first, hence the offsets 2, 1, 0.
            raw.push_back(char(row[x * 4 + 2]));
            raw.push_back(char(row[x * 4 + 1]));
            raw.push_back(char(row[x * 4]));
        }
    }
    // compressBound() gives the worst case to allocate; compress2() then overwrites packedSize
    // with the length really used, and the resize below cuts the buffer to it.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  6) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    std::string header(13, '\0');
    // Both sizes go in big-endian, highest byte first: 640 is 0x280 and becomes 0, 0, 2, 0x80.
    // Bytes 10 to 12, for compression, filter method and interlacing, keep their zeros.
    for (int i = 0; i < 4; ++i) {
        header[i] = char(std::uint32_t(width) >> (24 - 8 * i));
        header[4 + i] = char(std::uint32_t(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per channel
    header[9] = 2;  // RGB
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    std::ofstream out(file, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

}  // namespace trovix::testing

namespace trovix::testing {

namespace {

// Plays a pipeline that ends in "appsink name=sink" and hands `take` each sample, until the
// stream ends or `take` says no more; false when the pipeline could not be built.
bool forEachSample(const std::string& description, const std::function<bool(GstSample*)>& take) {
    // The result speaks only of building the pipeline. A file that fails once playing gives fewer
    // samples, or none, and still returns true, so callers should check what they collected.
    ensureGstInitialized();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // A null sample means the end of the stream or ten seconds without a new one; the two are not
    // told apart.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        const bool more = take(sample);
        // The sample is released as soon as `take` returns, so `take` must copy whatever it wants
        // to keep.
        gst_sample_unref(sample);
        if (!more) {
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return true;
}

}  // namespace

// A `limit` of 0 decodes the whole movie; a limit of 3 stops after the third frame. Frames that
// cannot be mapped are skipped and do not count towards it.
std::vector<LumaFrame> decodeLumaFrames(const std::filesystem::path& movie, std::size_t limit) {
    std::vector<LumaFrame> frames;
    gchar* uri = gst_filename_to_uri(movie.c_str(), nullptr);
    // In I420 plane 0 is the full-size luma, so it can be copied out directly. sync=false delivers
    // frames as fast as they decode instead of at playback speed.
    const std::string description =
        std::string("uridecodebin uri=") + uri +
        " ! videoconvert ! video/x-raw,format=I420 ! appsink name=sink sync=false";
    g_free(uri);
    forEachSample(description, [&](GstSample* sample) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            const int width = GST_VIDEO_INFO_WIDTH(&info);
            const int height = GST_VIDEO_INFO_HEIGHT(&info);
            frames.push_back({width, height, packedPlane(frame, 0, width, height)});
            gst_video_frame_unmap(&frame);
        }
        return limit == 0 || frames.size() < limit;
    });
    return frames;
}

// Nothing is decoded here: the demuxer's H.264 buffers arrive as stored, giving one entry per
// buffer in stream order. That order can differ from display order when frames are reordered.
std::vector<bool> keyFrames(const std::filesystem::path& movie) {
    std::vector<bool> keys;
    // The path goes inside quotes in the pipeline description, so quotes and backslashes in it
    // need escaping.
    gchar* location = g_strescape(movie.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location +
                                    "\" ! qtdemux ! video/x-h264 ! appsink name=sink sync=false";
    g_free(location);
    forEachSample(description, [&](GstSample* sample) {
        // GStreamer marks buffers that depend on others as delta units; one without the flag can
        // be decoded alone.
        keys.push_back(
            !GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(sample), GST_BUFFER_FLAG_DELTA_UNIT));
        return true;
    });
    return keys;
}

DecodedSound decodeSound(const std::filesystem::path& movie) {
    ensureGstInitialized();
    DecodedSound sound;
    gchar* uri = gst_filename_to_uri(movie.c_str(), nullptr);
    const std::string description =
        std::string("uridecodebin caps=audio/x-raw uri=") + uri +
        " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=44100"
        " ! appsink name=sink sync=false";
    g_free(uri);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return sound;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Must match the rate in the pipeline description, since it turns sample counts into seconds.
    constexpr std::size_t kRate = 44100;
    std::size_t samples = 0;
    double squares = 0;
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample) {
            break;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* values = reinterpret_cast<const std::int16_t*>(map.data);
            for (std::size_t i = 0; i < map.size / sizeof(std::int16_t); ++i) {
                // Squares are summed as doubles because loud samples, near 32767, would overflow a
                // 32-bit sum after a few.
                squares += double(values[i]) * values[i];
                // The count runs on across buffers, so a second may begin in one and end in
                // another. Only full seconds get a level: 110250 samples give two entries, and the
                // last half second shows only in `seconds`, as 2.5.
                if (++samples % kRate == 0) {
                    sound.rmsPerSecond.push_back(std::sqrt(squares / kRate));
                    squares = 0;
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    sound.seconds = double(samples) / kRate;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return sound;
}

// Returns false only when the pipeline could not be built; a movie that yields no picture still
// gives true. `take` returns false to stop early.
bool forEachPicture(const std::filesystem::path& movie,
                    const std::function<bool(const BgraImage&)>& take) {
    gchar* uri = gst_filename_to_uri(movie.c_str(), nullptr);
    const std::string description =
        std::string("uridecodebin caps=video/x-raw uri=") + uri +
        " ! videoconvert ! video/x-raw,format=BGRA ! appsink name=sink sync=false";
    g_free(uri);
    return forEachSample(description, [&](GstSample* sample) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            // An unmappable frame ends the whole run here, whereas decodeLumaFrames() passes over
            // it.
            return false;
        }
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        BgraImage picture(width, height);
        const std::vector<std::uint8_t> packed = packedPlane(frame, 0, width * 4, height);
        std::memcpy(picture.data(), packed.data(), packed.size());
        // `picture` holds its own copy by now, so the frame can be unmapped before the caller sees
        // it.
        gst_video_frame_unmap(&frame);
        return take(picture);
    });
}

// Takes 8-bit channels in blue, green, red order and returns 0 for black up to 1 for white. The
// channels are made linear before weighting, so mid grey 128 gives about 0.22, not 0.5.
double relativeLuminance(const std::uint8_t* bgr) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(bgr[2]) + 0.7152 * linear(bgr[1]) + 0.0722 * linear(bgr[0]);
}

double contrastRatio(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Measures how well glyph edges stand out from the dark surround beside them. `onBlack` only
// decides which pixels are glyph and which are dark; the luminances compared come from `framed`,
// so both images must show the same drawing at the same position.
EdgeContrast edgeContrast(const BgraImage& onBlack, const BgraImage& framed, double untouched) {
    const int w = std::min(onBlack.width(), framed.width());
    const int h = std::min(onBlack.height(), framed.height());
    const auto at = [](const BgraImage& image, int x, int y) {
        return image.data() + (std::size_t(y) * image.width() + x) * 4;
    };
    // Luminance is worked out once per pixel here, because the windows below overlap and look at
    // the same pixels many times.
    std::vector<double> fill(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            fill[std::size_t(y) * w + x] = relativeLuminance(at(onBlack, x, y));
        }
    }
    // Half luminance corresponds to a grey of about 188, so fainter antialiased pixels are not
    // glyph. Those not below `untouched` either belong to neither group and stay out of the
    // measurement.
    const auto glyph = [&](int x, int y) { return fill[std::size_t(y) * w + x] >= 0.5; };
    const auto dark = [&](int x, int y) { return fill[std::size_t(y) * w + x] < untouched; };
    std::vector<double> ratios;
    // The two-pixel margin keeps the 5x5 window and the neighbour tests inside the image. An image
    // under five pixels in either direction gives no ratios.
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            // An edge pixel is glyph with at least one of its four direct neighbours not glyph;
            // the inside of a stroke is passed over.
            if (!glyph(x, y) ||
                (glyph(x - 1, y) && glyph(x + 1, y) && glyph(x, y - 1) && glyph(x, y + 1))) {
                continue;
            }
            double sum = 0;
            int count = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    if (dark(x + dx, y + dy)) {
                        sum += relativeLuminance(at(framed, x + dx, y + dy));
                        ++count;
                    }
                }
            }
            // An edge pixel without dark pixels around it adds no ratio, so edgePixels counts the
            // measured ones. For a glyph pixel at luminance 1.0 and a surround averaging 0.2, the
            // ratio is 1.05 / 0.25 = 4.2.
            if (count > 0) {
                ratios.push_back(contrastRatio(relativeLuminance(at(framed, x, y)), sum / count));
            }
        }
    }
    EdgeContrast result;
    result.edgePixels = ratios.size();
    if (ratios.empty()) {
        return result;
    }
    std::sort(ratios.begin(), ratios.end());
    result.lowest = ratios.front();
    // Indexes into the ascending list: of 50 ratios the tenth percentile is number 5 and the
    // median number 25, counted from 0. With fewer than ten ratios the tenth percentile equals the
    // lowest.
    result.tenthPercentile = ratios[ratios.size() / 10];
    result.median = ratios[ratios.size() / 2];
    return result;
}

}  // namespace trovix::testing
