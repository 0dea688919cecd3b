#pragma once

#include "Render/Compositor.h"

namespace trovix {

// The compositor for machines whose only GL is a software rasteriser: the camera picture is
// converted to BGRA with libyuv's SIMD code and the overlay glyphs are drawn from the same
// distance-field atlas and text mesh as on the GPU, sampled on the CPU over the text's quads
// only, with the same geometry, colours, edge values and blending, outline first.
class SoftwareRender final : public Compositor {
public:
    explicit SoftwareRender(Dependencies dependencies);
    ~SoftwareRender() override;

    // Draws the mesh's glyph quads over `frame` as the GPU's text pipeline does.
    static void drawGlyphs(BgraImage& frame, const MBETextMesh& mesh, const MBEFontAtlas& atlas,
                           const GlyphUniforms& uniforms);

private:
    std::shared_ptr<BgraImage> compose(const CompositionJob& job) override;
};

}  // namespace trovix
