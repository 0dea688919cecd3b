#pragma once

#include <memory>
#include <string>

#include "Platform/Graphics/Geometry.h"
#include "Render/MBEFontAtlas.h"
#include "Render/MBETextMesh.h"

namespace trovix {

// What the glyph shaders read, in the order and at the offsets they read it (std140): model
// matrix, projection matrix (both column-major), colour (RGBA), edge value. 160 bytes.
struct GlyphUniforms {
    float model[16];
    float projection[16];
    float color[4];
    float edge;
    float unused[3];
};
static_assert(sizeof(GlyphUniforms) == 160);

// Overlay layout shared by the compositors.
namespace OverlayGeometry {

// The layout point size of the overlay text and its condensing on the frame.
constexpr double kFontSize = 60.0;
constexpr double kHorizontalScale = 0.75;
constexpr double kVerticalScale = 1.15;
// The outline is what makes white text read on a white lorry, a yellow sign or the sky. It is
// made wide by drawing the fill's edge inside the glyph's own (0.5) rather than by moving the
// outline out: the outline ends where it always did, so the overlay covers no more of the
// picture, and the white strokes, a pixel and a half narrower, sit in a black border about a
// pixel and a half wide (4.5:1 and more at the glyphs' edges on white, yellow and sky).
constexpr float kFillEdge = 0.56f;
constexpr float kOutlineEdge = 0.45f;
// Half the width of the glyph edge's smooth transition, in distance-field units (0–1). One
// unit spans the atlas's spread on both sides of the outline, so 0.04 is about half a pixel
// of the composed frame at the overlay's size: crisp, yet without stair steps.
constexpr float kEdgeSoftness = 0.04f;

// The overlay's top-left corner in drawable pixels: 20 from the left and the top (Linux has
// no safe-area insets).
constexpr Point kTextPosition{20, 20};

// Frame pixels per drawable pixel: the frame width over the drawable width, 1 while no view
// has reported a size. Never above 1: on a screen narrower than the frame the text would
// otherwise grow over the recorded picture (half its width on an 800-px car screen at 1080p),
// so there it stays the size it has on a preview as wide as the frame.
double scale(int frameWidth, double drawableWidth);

GlyphUniforms uniforms(int frameWidth, int frameHeight, double drawableWidth, Point textPosition,
                       bool outline);

}  // namespace OverlayGeometry

// Keeps the last text mesh and builds a new one only when the text or the frame changes.
class TextMeshCache {
public:
    explicit TextMeshCache(std::shared_ptr<const MBEFontAtlas> atlas) : atlas_(std::move(atlas)) {}

    // nullptr for an empty text.
    const MBETextMesh* meshFor(const std::string& text, int frameWidth, int frameHeight);
    int meshesBuilt() const { return meshesBuilt_; }
    const MBEFontAtlas& atlas() const { return *atlas_; }

private:
    std::shared_ptr<const MBEFontAtlas> atlas_;
    std::unique_ptr<MBETextMesh> mesh_;
    int meshesBuilt_ = 0;
};

// The atlas shipped in Resources; stops the program when it is missing or unusable, since no
// frame can be composed without it.
std::shared_ptr<const MBEFontAtlas> loadShippedFontAtlas();

}  // namespace trovix
