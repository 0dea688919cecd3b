#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Media/SampleBuffer.h"

namespace trovix {

enum class VideoCodec { h264, hevc };

struct AssetVideoSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    std::int64_t averageBitRate = 0;   // bits per second
    int maxKeyFrameInterval = 30;      // frames
    int expectedSourceFrameRate = 30;  // frames per second
    double expectedDuration = 300;     // seconds, to size the crash-safe index
    // Seconds of the road one second of the movie shows: 1 at the full rate, more in a
    // time-lapse, whose pictures come seconds apart.
    double speedUp = 1;
};

struct AssetAudioSettings {
    int channels = 1;
    int sampleRate = 44100;
    int bitRate = 64000;
};

// A BGRA picture from the writer's pool, rows `bytesPerRow` apart. With `u` and `v` set it is
// an I420 picture instead: `data` is its luma plane and the chroma planes' rows are
// `chromaBytesPerRow` apart. `keeper`, when set, owns the pixels: while anyone holds it they
// stay as they are, so a writer may hand them to its encoder instead of copying them.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::uint8_t* data = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::size_t chromaBytesPerRow = 0;
    std::shared_ptr<const void> keeper;

    bool isI420() const { return u != nullptr && v != nullptr; }
};

enum class AssetWriterStatus { unknown, writing, completed, failed };

// Writes one QuickTime movie: a video track fed with BGRA pictures and, optionally, an AAC
// audio track fed with captured samples. Presentation times are host media clock seconds;
// the file's time 0 is the session's start time.
class IAssetWriter {
public:
    virtual ~IAssetWriter() = default;

    virtual const std::filesystem::path& outputURL() const = 0;
    virtual AssetWriterStatus status() const = 0;
    virtual bool hasAudio() const = 0;

    virtual bool startWriting() = 0;
    virtual void startSession(double sourceTime) = 0;

    // Block until the track accepts more data; false once the writer has failed or the
    // track was marked finished (the caller then drops what it holds).
    virtual bool waitUntilReadyForVideo() = 0;
    virtual bool waitUntilReadyForAudio() = 0;

    // A picture of the writer's size from its pool; absent when none can be had.
    virtual std::shared_ptr<PixelBuffer> makePixelBuffer() = 0;
    // The size every picture must have.
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    // Reads `picture` during the call only (it is converted or copied on the spot), so the
    // picture may be any memory of the right size, not only one of the pool's buffers; a
    // picture with a keeper in the encoder's own layout is held by it instead, until encoded.
    virtual void appendVideo(const std::shared_ptr<PixelBuffer>& picture,
                             double presentationTime) = 0;
    virtual void appendAudio(const SampleBuffer& samples) = 0;

    virtual void markVideoFinished() = 0;
    virtual void markAudioFinished() = 0;
    // Completes the file in the background; `onFinished` runs on a platform thread.
    virtual void finishWriting(std::function<void()> onFinished) = 0;
};

class IAssetWriterFactory {
public:
    virtual ~IAssetWriterFactory() = default;
    // Absent with `error` set when the writer cannot be built.
    virtual std::unique_ptr<IAssetWriter> make(const std::filesystem::path& url,
                                               const AssetVideoSettings& video,
                                               const std::optional<AssetAudioSettings>& audio,
                                               std::string& error) = 0;
};

}  // namespace trovix
