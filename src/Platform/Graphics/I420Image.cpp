#include "Platform/Graphics/I420Image.h"

#include <libyuv/convert_argb.h>

namespace trovix {

I420Image::I420Image(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * height +
              2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2)) {}

void I420Image::getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const {
    libyuv::I420ToARGB(y(), width_, u(), chromaWidth(), v(), chromaWidth(), destination,
                       static_cast<int>(bytesPerRow), width_, height_);
}

}  // namespace trovix
