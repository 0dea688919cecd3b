#include "Services/SampleBufferConverter/CaptureSampleBufferConverter.h"

namespace trovix {
namespace {

// A plane of `format` from plane `index`; its size must be what the layout promises.
std::variant<PlaneTexture, ConversionError> plane(const SampleBufferRef& buffer, std::size_t index,
                                                  PlaneTexture::Format format, int width,
                                                  int height) {
    if (index >= buffer->planes.size()) {
        return ConversionError::failedToCreateTextureFromImage;
    }
    const PlaneView& view = buffer->planes[index];
    const int bytesPerPixel = format == PlaneTexture::Format::r8    ? 1
                              : format == PlaneTexture::Format::rg8 ? 2
                                                                    : 4;
    if (view.data == nullptr || view.width < width || view.height < height ||
        view.bytesPerRow < width * bytesPerPixel) {
        return ConversionError::failedToCreateTextureFromImage;
    }
    return PlaneTexture{format, width, height, view.bytesPerRow, view.data, buffer};
}

}  // namespace

CaptureSampleBufferConverter::Result CaptureSampleBufferConverter::convert(
    const SampleBufferRef& sampleBuffer) const {
    if (!sampleBuffer || sampleBuffer->kind != SampleBuffer::Kind::video ||
        sampleBuffer->planes.empty() || sampleBuffer->pixelFormat != pixelFormat_) {
        return ConversionError::failedToGetImageBuffer;
    }
    const int width = sampleBuffer->width;
    const int height = sampleBuffer->height;
    std::vector<PlaneTexture> textures;
    if (pixelFormat_ == PixelFormat::rgb) {
        auto image = plane(sampleBuffer, 0, PlaneTexture::Format::bgra8, width, height);
        if (auto* error = std::get_if<ConversionError>(&image)) {
            return *error;
        }
        textures.push_back(std::get<PlaneTexture>(image));
        return textures;
    }
    auto luma = plane(sampleBuffer, 0, PlaneTexture::Format::r8, width, height);
    if (auto* error = std::get_if<ConversionError>(&luma)) {
        return *error;
    }
    textures.push_back(std::get<PlaneTexture>(luma));
    // Cb and Cr interleaved in one plane (NV12), or in a plane each (I420).
    const bool planar = sampleBuffer->planes.size() >= 3;
    for (std::size_t index = 1; index <= (planar ? 2u : 1u); ++index) {
        auto chroma = plane(sampleBuffer, index,
                            planar ? PlaneTexture::Format::r8 : PlaneTexture::Format::rg8,
                            width / 2, height / 2);
        if (auto* error = std::get_if<ConversionError>(&chroma)) {
            return *error;
        }
        textures.push_back(std::get<PlaneTexture>(chroma));
    }
    return textures;
}

}  // namespace trovix
