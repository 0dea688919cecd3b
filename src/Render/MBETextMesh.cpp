/*
 * Turns a string into textured quads for the overlay. The text is laid out at the requested size,
 * each glyph's rectangle is flipped to y downwards, and the atlas cell with the same glyph number
 * supplies its texture coordinates. All the work happens in the constructor, and without a usable
 * font both buffers stay empty.
 */
#include "Render/MBETextMesh.h"

#include <cstdio>

namespace trovix {

MBETextMesh::MBETextMesh(std::string text, Rect rect, const MBEFontAtlas& atlas, double fontSize)
    : text_(std::move(text)) {
    // Must be set before buildMesh, which lays the text out in rect_.
    rect_ = rect;
    buildMesh(atlas, fontSize);
}

void MBETextMesh::buildMesh(const MBEFontAtlas& atlas, double fontSize) {
    const auto& font = atlas.parentFont();
    const auto layoutFont = font ? font->withSize(fontSize) : nullptr;
    if (!layoutFont) {
        return;
    }
    const TextFrame frame = TextLayout::layout(*layoutFont, text_, rect_);
    const auto& descriptors = atlas.glyphDescriptors();
    enumerateGlyphsInFrame(frame, [&](std::uint16_t glyph, std::size_t, const Rect& bounds) {
        if (glyph >= descriptors.size()) {
            std::fprintf(
                stderr, "Font atlas has no entry corresponding to glyph #%d; Skipping...\n", glyph);
            return;
        }
        // Indices reach 65535, so 65536 vertices or 16384 quads fit; glyphs past that are left
        // out.
        if (vertexBuffer_.size() + 4 > 0x10000) {
            return;  // 16-bit indices address no further quad
        }
        const MBEGlyphDescriptor& cell = descriptors[glyph];
        auto x0 = static_cast<float>(bounds.minX());
        auto x1 = static_cast<float>(bounds.maxX());
        auto y0 = static_cast<float>(bounds.minY());
        auto y1 = static_cast<float>(bounds.maxY());
        auto s0 = static_cast<float>(cell.topLeftTexCoord.x);
        auto t0 = static_cast<float>(cell.topLeftTexCoord.y);
        auto s1 = static_cast<float>(cell.bottomRightTexCoord.x);
        auto t1 = static_cast<float>(cell.bottomRightTexCoord.y);
        // Widens quad and cell in the same proportion, so the soft edge around the outline has
        // room and the glyph isn't stretched: for a height of 20 and a cell 0.01 high, dt is
        // 0.002. Glyphs without height, such as spaces, skip the division.
        if (y1 - y0 > 1e-7f) {
            constexpr float kPadding = 4;
            const float dt = (t1 - t0) * kPadding / (y1 - y0);
            const float ds = (s1 - s0) * kPadding / (x1 - x0);
            x0 -= kPadding;
            x1 += kPadding;
            y0 -= kPadding;
            y1 += kPadding;
            s0 -= ds;
            s1 += ds;
            t0 -= dt;
            t1 += dt;
        }
        const auto first = static_cast<std::uint16_t>(vertexBuffer_.size());
        vertexBuffer_.push_back({{x0, y1, 0, 1}, {s0, t1}});
        vertexBuffer_.push_back({{x0, y0, 0, 1}, {s0, t0}});
        vertexBuffer_.push_back({{x1, y0, 0, 1}, {s1, t0}});
        vertexBuffer_.push_back({{x1, y1, 0, 1}, {s1, t1}});
        // Two triangles share the diagonal from corner 0 to corner 2; the second quad yields 4, 5,
        // 6, 6, 7, 4.
        for (int corner : {0, 1, 2, 2, 3, 0}) {
            indexBuffer_.push_back(static_cast<std::uint16_t>(first + corner));
        }
    });
}

void MBETextMesh::enumerateGlyphsInFrame(const TextFrame& frame, const GlyphBlock& block) {
    const Rect& bounds = frame.path;
    std::size_t index = 0;
    for (const TextLine& line : frame.lines) {
        for (const TextRun& run : line.runs) {
            for (const TextFrameGlyph& glyph : run.glyphs) {
                // Flip y (engine coordinates grow upwards from the bottom of the rectangle)
                // and move to the line's origin.
                const Rect& r = glyph.imageBounds;
                // With a rectangle 100 high at y = 0 and a line origin at 80, the baseline lands
                // 20 below the top.
                const double ty = bounds.height + bounds.y - line.origin.y + glyph.position.y;
                const Rect flipped{bounds.x + line.origin.x + r.x, ty - r.maxY(), r.width,
                                   r.height};
                block(glyph.glyph, index, flipped);
                ++index;
            }
        }
    }
}

}  // namespace trovix
