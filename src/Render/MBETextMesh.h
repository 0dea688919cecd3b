#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Fonts/TextLayout.h"
#include "Platform/Graphics/Geometry.h"
#include "Render/MBEFontAtlas.h"

namespace trovix {

// One glyph-quad corner: position (x, y, 0, 1) in layout units, y downwards from the top-left
// of the layout rectangle, then the atlas coordinate (s, t). 24 bytes, tightly packed, the
// compositors' glyph vertex layout.
struct MeshVertex {
    float position[4];
    float texCoords[2];
};
static_assert(sizeof(MeshVertex) == 24);

// Geometry in plain CPU buffers; a GPU compositor uploads them once per mesh.
class MBEMesh {
public:
    virtual ~MBEMesh() = default;
    const std::vector<MeshVertex>& vertexBuffer() const { return vertexBuffer_; }
    const std::vector<std::uint16_t>& indexBuffer() const { return indexBuffer_; }
    const Rect& rect() const { return rect_; }

protected:
    std::vector<MeshVertex> vertexBuffer_;
    std::vector<std::uint16_t> indexBuffer_;
    Rect rect_;
};

// A text laid out in a rectangle as one textured quad per glyph, the texture rectangle being
// the glyph's cell in the distance-field atlas. Built when the text or frame size changes.
class MBETextMesh final : public MBEMesh {
public:
    // initWithString:inRect:withFontAtlas:atSize:
    MBETextMesh(std::string text, Rect rect, const MBEFontAtlas& atlas, double fontSize);

    const std::string& text() const { return text_; }

    // Calls `block` with (glyph number, index in the frame, glyph rectangle) for every glyph,
    // the rectangle in y-down coordinates of the layout rectangle.
    using GlyphBlock = std::function<void(std::uint16_t, std::size_t, const Rect&)>;
    static void enumerateGlyphsInFrame(const TextFrame& frame, const GlyphBlock& block);

private:
    void buildMesh(const MBEFontAtlas& atlas, double fontSize);

    std::string text_;
};

}  // namespace trovix
