#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Media/IAssetWriter.h"

typedef struct _GstElement GstElement;

namespace trovix {

class GstEncoderStages;

// How a segment's file is written (see SegmentFile): where it is given its room as it opens,
// and how far the volume may fall behind.
struct SegmentFileSettings {
    // Every volume, not only FAT and exFAT ones (tests, to see the reservation anywhere).
    bool everywhere = false;
    // Where fallocate is missing, by growing the file (which a FAT driver fills with zeros).
    bool byGrowing = false;
    // Bytes the file's writer may hold for a volume that is behind; 0: 8 s of the bit rate.
    std::uint64_t backlogBytes = 0;
};

// Movie writing on GStreamer: BGRA → I420 (libyuv) → the recording's encoding stage (H.264
// Main with x264enc or a hardware encoder, or HEVC Main, and its parser; one for the segments
// that follow one another) → qtmux in robust mode → the segment's file, written behind the
// muxer (GstSegmentFileSink); audio appsrc → AAC (mono,
// 44.1 kHz, 64 kbit/s) → the same muxer. Robust mode rewrites the index every second, so a file
// cut off by a crash or power loss plays up to its last second.
class GstAssetWriterFactory final : public IAssetWriterFactory {
public:
    // Whether the GStreamer registry offers an element (the real one unless a test says).
    using Registry = std::function<bool(const std::string& element)>;

    // Segments that follow one another share their picture encoder: a recording's encoder
    // drains this long after its newest segment finished when no next one was made.
    static constexpr auto kNextSegmentWait = std::chrono::milliseconds(200);

    using FileSettings = SegmentFileSettings;

    explicit GstAssetWriterFactory(std::shared_ptr<ILogWriter> logger, Registry registry = {},
                                   FileSettings files = {});

    std::unique_ptr<IAssetWriter> make(const std::filesystem::path& url,
                                       const AssetVideoSettings& video,
                                       const std::optional<AssetAudioSettings>& audio,
                                       std::string& error) override;

    // The encoder a writer tries first for a codec, hardware first: "vah264enc", ...,
    // "x264enc"; empty when the registry has none.
    static std::string encoderFor(VideoCodec codec);
    // The encoders to try for a codec, in order: the hardware ones the registry has (VA-API,
    // V4L2 memory-to-memory as on a Raspberry Pi, NVENC), then the software one. A writer
    // whose encoder cannot be built or started takes the next.
    static std::vector<std::string> encoderCandidates(VideoCodec codec, const Registry& registry);
    // Whether a hardware encoder for the codec is installed.
    static bool hasHardwareEncoder(VideoCodec codec);
    // "voaacenc", else "avenc_aac"; empty when neither exists.
    static std::string aacEncoder();

private:
    std::shared_ptr<ILogWriter> logger_;
    Registry registry_;
    FileSettings files_;
    std::shared_ptr<GstEncoderStages> stages_;
};

}  // namespace trovix
