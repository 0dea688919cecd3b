/*
 * Builds sample buffers that own their memory. The caller's vector is moved into a shared block,
 * the plane or sample pointers are aimed into that block, and `storage` holds it for as long as
 * the buffer lives.
 */
#include "Platform/Media/SampleBuffer.h"

namespace trovix {

SampleBufferRef SampleBuffer::videoOwning(PixelFormat format, int width, int height,
                                          std::vector<std::uint8_t> bytes,
                                          std::optional<double> time) {
    // Moved to its final place before data() is taken; resizing the vector later would leave the
    // planes dangling.
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->kind = Kind::video;
    buffer->presentationTime = time;
    buffer->pixelFormat = format;
    buffer->width = width;
    buffer->height = height;
    const std::uint8_t* base = owned->data();
    if (format == PixelFormat::rgb) {
        // Four bytes per pixel and no row padding, so `bytes` must hold width * height * 4.
        buffer->planes = {{base, width, height, width * 4}};
    } else {
        const std::size_t lumaSize =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // Chroma follows luma directly. A 4x2 picture has 8 luma bytes, then at offset 8 one row
        // of 2 Cb/Cr pairs, again 4 bytes wide: 12 bytes in all.
        buffer->planes = {{base, width, height, width},
                          {base + lumaSize, width / 2, height / 2, width}};
    }
    buffer->storage = owned;
    return buffer;
}

SampleBufferRef SampleBuffer::audioOwning(std::vector<std::int16_t> samples, int channels,
                                          int sampleRate, std::optional<double> time) {
    auto owned = std::make_shared<std::vector<std::int16_t>>(std::move(samples));
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->kind = Kind::audio;
    buffer->presentationTime = time;
    buffer->samples = owned->data();
    buffer->channels = channels;
    // 960 values in 2 channels make 480 frames; a channel count of 0 gives 0 frames instead of a
    // division by zero.
    buffer->frameCount = channels > 0 ? owned->size() / static_cast<std::size_t>(channels) : 0;
    buffer->sampleRate = sampleRate;
    buffer->storage = owned;
    return buffer;
}

}  // namespace trovix
