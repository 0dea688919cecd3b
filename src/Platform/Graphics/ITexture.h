#pragma once

#include <cstddef>
#include <cstdint>

namespace trovix {

// A composed frame in BGRA as the compositor hands it on; the writer copies it out.
class ITexture {
public:
    virtual ~ITexture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Copies the whole picture into `destination`, rows `bytesPerRow` apart.
    virtual void getBytes(std::uint8_t* destination, std::size_t bytesPerRow) const = 0;
    // The picture's own memory when it is in memory with rows packed (width × 4 bytes), so
    // that a consumer can read it without a copy; nullptr otherwise.
    virtual const std::uint8_t* packedBytes() const { return nullptr; }
};

}  // namespace trovix
