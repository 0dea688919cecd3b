#pragma once

#include <cstring>
#include <vector>

#include "Platform/Graphics/ITexture.h"

namespace trovix {

// A BGRA picture in memory, rows packed.
class BgraImage final : public ITexture {
public:
    BgraImage(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    void getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const override {
        const std::size_t row = static_cast<std::size_t>(width_) * 4;
        for (int y = 0; y < height_; ++y) {
            std::memcpy(destination + y * bytesPerRow, pixels_.data() + y * row, row);
        }
    }

    const std::uint8_t* packedBytes() const override { return pixels_.data(); }

    std::uint8_t* data() { return pixels_.data(); }
    const std::uint8_t* data() const { return pixels_.data(); }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace trovix
