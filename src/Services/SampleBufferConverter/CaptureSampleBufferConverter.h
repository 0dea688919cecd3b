#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "Platform/Media/SampleBuffer.h"

namespace trovix {

// One plane of a camera picture as the compositor samples it: a view into the captured
// buffer (never a copy) that keeps the buffer alive.
struct PlaneTexture {
    enum class Format { r8, rg8, bgra8 };
    Format format = Format::r8;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    const std::uint8_t* data = nullptr;
    SampleBufferRef owner;
};

enum class ConversionError {
    failedToCreateTextureCache,
    failedToGetImageBuffer,
    failedToCreateTextureFromImage,
    failedToRetrieveTimestamp,
};

// Turns a captured frame into per-plane textures: luma (R8, full size) then chroma (RG8, half
// size) for `yCbCr`, or one BGRA texture for `rgb`. Used on the recording queue only.
class CaptureSampleBufferConverter {
public:
    using Result = std::variant<std::vector<PlaneTexture>, ConversionError>;

    explicit CaptureSampleBufferConverter(PixelFormat pixelFormat) : pixelFormat_(pixelFormat) {}

    PixelFormat pixelFormat() const { return pixelFormat_; }
    Result convert(const SampleBufferRef& sampleBuffer) const;

private:
    PixelFormat pixelFormat_;
};

}  // namespace trovix
