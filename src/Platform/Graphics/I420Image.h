#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Graphics/ITexture.h"

namespace trovix {

// A picture in the encoder's own layout (I420, BT.601 video range): the luma plane at full
// size, then the blue and red difference planes at half width and height (rounded up), rows
// packed. The recorder composes into it, so a frame reaches the encoder without a colour
// conversion.
class I420Image final : public ITexture {
public:
    I420Image(int width, int height);
    // A picture in memory that is not its own, in the same packed layout (a camera's picture
    // drawn over where it lies): `keeper` keeps `pixels` alive, and unchanged by anyone else,
    // for as long as the image exists. Not copyable: a copy would alias the memory.
    I420Image(int width, int height, std::uint8_t* pixels, std::shared_ptr<const void> keeper);
    I420Image(const I420Image&) = delete;
    I420Image& operator=(const I420Image&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    // Converted to BGRA on the way out (for the preview, tests and screenshots).
    void getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const override;
    const I420Image* i420() const override { return this; }

    int chromaWidth() const { return (width_ + 1) / 2; }
    int chromaHeight() const { return (height_ + 1) / 2; }

    std::uint8_t* y() { return pixels_; }
    std::uint8_t* u() { return y() + lumaSize(); }
    std::uint8_t* v() { return u() + chromaSize(); }
    const std::uint8_t* y() const { return pixels_; }
    const std::uint8_t* u() const { return y() + lumaSize(); }
    const std::uint8_t* v() const { return u() + chromaSize(); }

private:
    static std::size_t byteSize(int width, int height) {
        return static_cast<std::size_t>(width) * height +
               2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    }
    std::size_t lumaSize() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t chromaSize() const {
        return static_cast<std::size_t>(chromaWidth()) * chromaHeight();
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> ownPixels_;  // empty when the pixels are someone else's
    std::shared_ptr<const void> keeper_;
    std::uint8_t* pixels_;
};

}  // namespace trovix
