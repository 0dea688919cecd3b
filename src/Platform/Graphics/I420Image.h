#pragma once

#include <cstdint>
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

    int width() const override { return width_; }
    int height() const override { return height_; }
    // Converted to BGRA on the way out (for the preview, tests and screenshots).
    void getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const override;
    const I420Image* i420() const override { return this; }

    int chromaWidth() const { return (width_ + 1) / 2; }
    int chromaHeight() const { return (height_ + 1) / 2; }

    std::uint8_t* y() { return pixels_.data(); }
    std::uint8_t* u() { return y() + lumaSize(); }
    std::uint8_t* v() { return u() + chromaSize(); }
    const std::uint8_t* y() const { return pixels_.data(); }
    const std::uint8_t* u() const { return y() + lumaSize(); }
    const std::uint8_t* v() const { return u() + chromaSize(); }

private:
    std::size_t lumaSize() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t chromaSize() const {
        return static_cast<std::size_t>(chromaWidth()) * chromaHeight();
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace trovix
