#include "Platform/Graphics/I420Image.h"

#include <libyuv/convert_argb.h>

namespace trovix {

I420Image::I420Image(int width, int height)
    : width_(width),
      height_(height),
      ownPixels_(byteSize(width, height)),
      pixels_(ownPixels_.data()) {}

I420Image::I420Image(int width, int height, std::uint8_t* pixels,
                     std::shared_ptr<const void> keeper)
    : width_(width), height_(height), keeper_(std::move(keeper)), pixels_(pixels) {}

void I420Image::getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const {
    libyuv::I420ToARGB(y(), width_, u(), chromaWidth(), v(), chromaWidth(), destination,
                       static_cast<int>(bytesPerRow), width_, height_);
}

}  // namespace trovix
