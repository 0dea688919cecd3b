#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Media/PixelFormat.h"

namespace trovix {

// One plane of a captured picture, pointing into the buffer's storage.
struct PlaneView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// A captured video frame or block of audio samples. The memory stays the capture pipeline's
// (no copy); `storage` keeps it alive as long as any holder of the buffer needs it.
struct SampleBuffer {
    enum class Kind { video, audio };

    Kind kind = Kind::video;
    // Capture time on the host media clock (MediaClock), in seconds; absent when unknown.
    std::optional<double> presentationTime;

    // Video: the picture, one plane (BGRA) or two (luma, chroma).
    PixelFormat pixelFormat = PixelFormat::rgb;
    int width = 0;
    int height = 0;
    std::vector<PlaneView> planes;
    // Video: the planes are this buffer's alone (no decoder keeps them as a reference, no one
    // else reads them) and come from memory that grows as needed, so their holder may draw over
    // them in place and keep them as long as it needs without holding up the camera.
    bool planesWritable = false;

    // Audio: interleaved signed 16-bit samples.
    const std::int16_t* samples = nullptr;
    std::size_t frameCount = 0;  // samples per channel
    int channels = 0;
    int sampleRate = 0;

    std::shared_ptr<const void> storage;

    // A video buffer whose planes live in `bytes` (tests, benchmarks, file replay).
    static std::shared_ptr<const SampleBuffer> videoOwning(PixelFormat format, int width,
                                                           int height,
                                                           std::vector<std::uint8_t> bytes,
                                                           std::optional<double> time);
    // A video buffer with the same picture in memory of its own: holding it holds up no camera,
    // and drawing over it (`planesWritable`) changes no one else's.
    static std::shared_ptr<const SampleBuffer> videoCopy(const SampleBuffer& frame);
    // An audio buffer owning its samples.
    static std::shared_ptr<const SampleBuffer> audioOwning(std::vector<std::int16_t> samples,
                                                           int channels, int sampleRate,
                                                           std::optional<double> time);
};

using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

}  // namespace trovix
