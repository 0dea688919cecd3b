/*
 * Works out how the overlay text is placed and drawn on a frame. The layout functions are pure:
 * they scale drawable pixels to frame pixels and pack one text pass into uniforms, so a caller
 * asks twice, once for the outline and once for the fill. The mesh cache keeps one mesh between
 * frames, laid out with the atlas that is loaded first.
 */
#include "Render/OverlayGeometry.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Fatal/Fatal.h"

namespace trovix {

// A 1920-pixel frame on a 3840-pixel drawable gives 0.5; on an 800-pixel one the ratio of 2.4 is
// held to 1.
double OverlayGeometry::scale(int frameWidth, double drawableWidth) {
    return drawableWidth > 0 ? std::min(1.0, frameWidth / drawableWidth) : 1.0;
}

GlyphUniforms OverlayGeometry::uniforms(int frameWidth, int frameHeight, double drawableWidth,
                                        Point textPosition, bool outline) {
    const auto s = static_cast<float>(scale(frameWidth, drawableWidth));
    GlyphUniforms uniforms{};
    // Translation × scaling, column-major.
    float* model = uniforms.model;
    // At a scale of 0.5 the glyphs shrink to 0.375 across and 0.575 down, and the text position
    // 20, 20 lands on frame pixel 10, 10.
    model[0] = static_cast<float>(kHorizontalScale) * s;
    model[5] = static_cast<float>(kVerticalScale) * s;
    model[10] = 1;
    model[12] = static_cast<float>(textPosition.x) * s;
    model[13] = static_cast<float>(textPosition.y) * s;
    model[15] = 1;
    // Orthographic: x' = 2x/W − 1, y' = 1 − 2y/H, z unchanged.
    float* projection = uniforms.projection;
    projection[0] = 2.0f / static_cast<float>(frameWidth);
    projection[5] = -2.0f / static_cast<float>(frameHeight);
    projection[10] = 1;
    projection[12] = -1;
    projection[13] = 1;
    projection[15] = 1;
    const float shade = outline ? 0.0f : 1.0f;
    uniforms.color[0] = uniforms.color[1] = uniforms.color[2] = shade;
    uniforms.color[3] = 1;
    uniforms.edge = outline ? kOutlineEdge : kFillEdge;
    return uniforms;
}

const MBETextMesh* TextMeshCache::meshFor(const std::string& text, int frameWidth,
                                          int frameHeight) {
    // The cached mesh survives an empty text, so the same text coming back needs no rebuild.
    if (text.empty()) {
        return nullptr;
    }
    const Rect rect{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
    if (!mesh_ || mesh_->text() != text || mesh_->rect() != rect) {
        // Replacing the mesh invalidates the pointer handed out earlier. The count goes up with
        // it, and SoftwareRender compares that count to know when its prepared blends are stale.
        mesh_ = std::make_unique<MBETextMesh>(text, rect, *atlas_, OverlayGeometry::kFontSize);
        ++meshesBuilt_;
    }
    return mesh_.get();
}

std::shared_ptr<const MBEFontAtlas> loadShippedFontAtlas() {
    const auto path = MainBundle::resourcesDirectory() / "HelveticaNeue-Regular.sdff";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fatal("The font atlas resource " + path.string() + " is missing");
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    auto atlas = MBEFontAtlas::load(bytes);
    if (!atlas || atlas->textureSize() != 2048) {
        fatal("The font atlas resource " + path.string() + " does not hold a 2048 x 2048 atlas");
    }
    return atlas;
}

}  // namespace trovix
