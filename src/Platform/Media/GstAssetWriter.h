#pragma once

#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Media/IAssetWriter.h"

namespace trovix {

// Movie writing on GStreamer: BGRA → I420 (libyuv) → appsrc → H.264 Main (x264enc, or a
// hardware encoder) or HEVC Main → parser → qtmux in robust mode → filesink; audio appsrc →
// AAC (mono, 44.1 kHz, 64 kbit/s) → the same muxer. Robust mode rewrites the index every
// second, so a file cut off by a crash or power loss plays up to its last second.
class GstAssetWriterFactory final : public IAssetWriterFactory {
public:
    explicit GstAssetWriterFactory(std::shared_ptr<ILogWriter> logger);

    std::unique_ptr<IAssetWriter> make(const std::filesystem::path& url,
                                       const AssetVideoSettings& video,
                                       const std::optional<AssetAudioSettings>& audio,
                                       std::string& error) override;

    // The encoder element used for a codec, hardware first: "x264enc", "vah264enc", ...;
    // empty when the registry has none.
    static std::string encoderFor(VideoCodec codec);
    // Whether a hardware encoder for the codec is installed.
    static bool hasHardwareEncoder(VideoCodec codec);
    // "avenc_aac" or "voaacenc"; empty when neither exists.
    static std::string aacEncoder();

private:
    std::shared_ptr<ILogWriter> logger_;
};

}  // namespace trovix
