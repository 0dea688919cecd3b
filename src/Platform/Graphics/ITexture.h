#pragma once

#include <cstddef>
#include <cstdint>

namespace trovix {

class I420Image;

// A composed frame as the compositor hands it on; the writer reads it out.
class ITexture {
public:
    virtual ~ITexture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Copies the whole picture into `destination` as BGRA, rows `bytesPerRow` apart.
    virtual void getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const = 0;
    // The picture's own BGRA memory when it is in memory with rows packed (width × 4 bytes), so
    // that a consumer can read it without a copy; nullptr otherwise.
    virtual const std::uint8_t* packedBytes() const { return nullptr; }
    // The picture itself when it is already in the encoder's layout; nullptr otherwise.
    virtual const I420Image* i420() const { return nullptr; }
};

}  // namespace trovix
