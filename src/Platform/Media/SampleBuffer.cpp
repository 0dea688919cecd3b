/*
 * Builds sample buffers that own their memory, either by taking over a vector or by copying a
 * captured picture. Each builder puts the bytes in a shared vector, points the planes or samples
 * into it and hands that vector to `storage`, so the raw pointers last as long as the buffer does.
 * The vector must not be resized after that, or the pointers would dangle.
 */
#include "Platform/Media/SampleBuffer.h"

#include <algorithm>
#include <cstring>

namespace trovix {

// `bytes` must hold the whole picture without row padding, as its size is not checked here: width
// * height * 4 for BGRA, half as much again as the luma for yCbCr. At 1920x1080 the luma takes
// 2,073,600 bytes, and the chroma follows as 540 rows of 960 Cb/Cr pairs, 1920 bytes each.
SampleBufferRef SampleBuffer::videoOwning(PixelFormat format, int width, int height,
                                          std::vector<std::uint8_t> bytes,
                                          std::optional<double> time) {
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->kind = Kind::video;
    buffer->presentationTime = time;
    buffer->pixelFormat = format;
    buffer->width = width;
    buffer->height = height;
    const std::uint8_t* base = owned->data();
    if (format == PixelFormat::rgb) {
        buffer->planes = {{base, width, height, width * 4}};
    } else {
        const std::size_t lumaSize =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        buffer->planes = {{base, width, height, width},
                          {base + lumaSize, width / 2, height / 2, width}};
    }
    buffer->storage = owned;
    return buffer;
}

namespace {

// The bytes of a plane's row that hold pixels: a row's padding past them may be missing after
// the last one.
std::size_t pixelBytes(const SampleBuffer& frame, std::size_t planeIndex) {
    const PlaneView& plane = frame.planes[planeIndex];
    const std::size_t samples = static_cast<std::size_t>(std::max(0, plane.width));
    std::size_t bytes = samples;
    if (frame.pixelFormat == PixelFormat::rgb) {
        bytes = samples * 4;
    } else if (planeIndex > 0 && frame.planes.size() == 2) {
        bytes = samples * 2;  // Cb and Cr interleaved
    }
    // Never more than the stride, so a plane whose width and stride disagree is not read past its
    // row.
    return std::min(bytes, static_cast<std::size_t>(std::max(0, plane.bytesPerRow)));
}

}  // namespace

// Works in two passes: the first adds up the planes' sizes so that one allocation holds them all,
// the second copies and repoints. Growing the vector plane by plane could move the bytes already
// pointed at.
SampleBufferRef SampleBuffer::videoCopy(const SampleBuffer& frame) {
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (std::size_t index = 0; index < frame.planes.size(); ++index) {
        const PlaneView& plane = frame.planes[index];
        const std::size_t rows = static_cast<std::size_t>(std::max(0, plane.height));
        const std::size_t stride = static_cast<std::size_t>(std::max(0, plane.bytesPerRow));
        sizes.push_back(plane.data == nullptr || rows == 0 ? 0 : stride * rows);
        total += sizes.back();
    }
    auto owned = std::make_shared<std::vector<std::uint8_t>>(total);
    // Takes over the time, format and strides; the plane pointers and `storage` still refer to the
    // source until they are replaced below.
    auto copy = std::make_shared<SampleBuffer>(frame);
    std::uint8_t* into = owned->data();
    for (std::size_t index = 0; index < copy->planes.size(); ++index) {
        PlaneView& plane = copy->planes[index];
        if (sizes[index] > 0) {
            const std::size_t stride = static_cast<std::size_t>(plane.bytesPerRow);
            const std::size_t last = static_cast<std::size_t>(plane.height) - 1;
            std::memcpy(into, plane.data, stride * last);
            // With a stride of 1920 and 1916 pixels of luma, the last row gives 1916 bytes and the
            // 4 after them stay zero in the copy.
            std::memcpy(into + stride * last, plane.data + stride * last, pixelBytes(frame, index));
        }
        plane.data = into;
        into += sizes[index];
    }
    copy->planesWritable = true;
    copy->storage = owned;
    return copy;
}

SampleBufferRef SampleBuffer::audioOwning(std::vector<std::int16_t> samples, int channels,
                                          int sampleRate, std::optional<double> time) {
    auto owned = std::make_shared<std::vector<std::int16_t>>(std::move(samples));
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->kind = Kind::audio;
    buffer->presentationTime = time;
    buffer->samples = owned->data();
    buffer->channels = channels;
    // Counts whole frames: 960 samples in two channels make 480, and a leftover sample is not
    // counted. Zero channels give 0 rather than a division by zero.
    buffer->frameCount = channels > 0 ? owned->size() / static_cast<std::size_t>(channels) : 0;
    buffer->sampleRate = sampleRate;
    buffer->storage = owned;
    return buffer;
}

}  // namespace trovix
