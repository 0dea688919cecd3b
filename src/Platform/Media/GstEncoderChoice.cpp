/*
 * Turns what the GStreamer registry holds into ordered lists of encoder names. The hardware names
 * of a codec are filtered through a registry check and the software name goes last; the
 * single-encoder questions are answered from the front of that list. Being listed means only that
 * the element is registered, so opening it can still fail.
 */
#include "Platform/Media/GstEncoderChoice.h"

#include <gst/gst.h>

#include "Platform/Media/GstAssetWriter.h"
#include "Platform/Media/GstInit.h"

namespace trovix {

// g_object_set takes untyped arguments and reads them by the property's type, hence the exact
// guint; the property must be an integer of that width.
void setIfPresent(GstElement* element, const char* property, unsigned value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property) != nullptr) {
        g_object_set(element, property, static_cast<guint>(value), nullptr);
    }
}

bool isGstElementInstalled(const std::string& element) {
    const char* name = element.c_str();
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) {
        return false;
    }
    // The lookup returns a reference of its own; only its existence matters here.
    gst_object_unref(factory);
    return true;
}

const char* softwareEncoder(VideoCodec codec) {
    return codec == VideoCodec::h264 ? "x264enc" : "x265enc";
}

bool isSoftwareEncoder(const std::string& encoder) {
    return encoder == softwareEncoder(VideoCodec::h264) ||
           encoder == softwareEncoder(VideoCodec::hevc);
}

// The order is the order of trial, since encoderCandidates keeps it. The lists are static, so the
// returned reference stays valid.
const std::vector<const char*>& hardwareEncoders(VideoCodec codec) {
    static const std::vector<const char*> h264 = {"vah264enc", "vaapih264enc", "v4l2h264enc",
                                                  "nvh264enc"};
    static const std::vector<const char*> hevc = {"vah265enc", "vaapih265enc", "v4l2h265enc",
                                                  "nvh265enc"};
    return codec == VideoCodec::h264 ? h264 : hevc;
}

// With v4l2h264enc and x264enc registered, H.264 gives exactly these two, in this order. The
// registry function must not be empty, as it is called unchecked.
std::vector<std::string> GstAssetWriterFactory::encoderCandidates(VideoCodec codec,
                                                                  const Registry& registry) {
    std::vector<std::string> candidates;
    for (const char* name : hardwareEncoders(codec)) {
        if (registry(name)) {
            candidates.emplace_back(name);
        }
    }
    if (registry(softwareEncoder(codec))) {
        candidates.emplace_back(softwareEncoder(codec));
    }
    return candidates;
}

std::string GstAssetWriterFactory::encoderFor(VideoCodec codec) {
    // The registry can be asked only after GStreamer is initialized.
    ensureGstInitialized();
    const auto candidates = encoderCandidates(codec, isGstElementInstalled);
    return candidates.empty() ? std::string() : candidates.front();
}

bool GstAssetWriterFactory::hasHardwareEncoder(VideoCodec codec) {
    const std::string first = encoderFor(codec);
    // Software comes last, so a software name in front means that no hardware encoder was found.
    return !first.empty() && !isSoftwareEncoder(first);
}

std::string GstAssetWriterFactory::aacEncoder() {
    ensureGstInitialized();
    // voaacenc first: avenc_aac brings FFmpeg's libraries (177 of them, with their own
    // dependencies) into the recorder: 205 instead of 67 libraries loaded, 145 instead of
    // 106 MiB resident at 1080p, for the same AAC.
    for (const char* name : {"voaacenc", "avenc_aac"}) {
        if (isGstElementInstalled(name)) {
            return name;
        }
    }
    return {};
}

}  // namespace trovix
