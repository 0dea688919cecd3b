#pragma once

#include <array>
#include <vector>

#include "Render/Compositor.h"

namespace trovix {

// The compositor for machines whose only GL is a software rasteriser. It composes in the
// encoder's own layout: the camera's planes are drawn over where they lie when they are I420
// and the compositor's to change, or copied into an I420 frame with libyuv's SIMD code, and
// the overlay glyphs are blended into luma and chroma, drawn from the same
// distance-field atlas and text mesh as on the GPU, sampled on the CPU over the text's quads
// only, with the same geometry, colours, edge values and blending, outline first. The result
// is the GPU's BGRA picture put in I420, without the two colour conversions around it.
class SoftwareRender final : public Compositor {
public:
    explicit SoftwareRender(Dependencies dependencies);
    ~SoftwareRender() override;

    bool readsPlanarChroma() const override { return true; }

private:
    // One axis of a bilinear read: the two neighbouring texels (clamped to the edge) and the
    // far one's weight.
    struct BilinearTap {
        int near;
        int far;
        float weight;
    };
    static BilinearTap bilinearTap(float coordinate, int size);

    // The text's pixels, on even coordinates.
    struct TextBox {
        int left, top, right, bottom;
        int width() const { return right - left; }
        int height() const { return bottom - top; }
    };
    static constexpr std::size_t kTextPasses = 2;  // the outline, then the fill

    // A text colour in the frame's layout.
    struct LumaChroma {
        float y, u, v;
    };
    // Converted by the same code that converts BGRA frames for the encoder, so that a fully
    // covered pixel gets the value a BGRA picture would.
    static LumaChroma inI420(const float rgba[4]);
    // One sample the text touches, in 15-bit fixed point: the sample becomes
    // (add + keep × sample + ½) / 2^15, every pass's blend folded into one (see prepareText).
    static constexpr int kBlendBits = 15;
    struct SampleBlend {
        std::uint32_t at;  // index into the plane
        std::uint32_t add;
        std::uint32_t keep;
    };
    static SampleBlend sampleBlend(std::size_t at, float add, float keep);
    static void blend(std::uint8_t* plane, const std::vector<SampleBlend>& blends);
    // What the text does to a frame, worked out when the text, its place or the frame's size
    // changes (about once a second) and reused for every frame until then: only the samples
    // the glyphs touch are visited, each with one multiply-add.
    struct TextBlend {
        int meshesBuilt = -1;
        int frameWidth = 0;
        int frameHeight = 0;
        std::array<GlyphUniforms, kTextPasses> passes{};
        std::array<std::vector<float>, kTextPasses> coverage;  // of the box, per pass
        std::array<LumaChroma, kTextPasses> colours{};
        std::vector<SampleBlend> luma;
        std::vector<SampleBlend> u;  // a chroma block's U and V keep the same share
        std::vector<SampleBlend> v;
    };

    std::shared_ptr<I420Image> compose(const CompositionJob& job) override;
    // The camera's own picture to draw the overlay on, when it is I420 in the frame's packed
    // layout and its holder may draw over it: the picture is then neither copied here nor in
    // the writer. nullptr otherwise.
    std::shared_ptr<I420Image> cameraPictureInPlace(const CompositionJob& job) const;
    void drawOverlay(I420Image& frame, const CompositionJob& job);
    // Blends the mesh's glyphs over `frame`, one colour per pass, as the GPU's text pipeline
    // blends them over a BGRA picture.
    void drawText(I420Image& frame, const MBETextMesh& mesh,
                  const std::array<GlyphUniforms, kTextPasses>& passes);
    bool textBlendHolds(const std::array<GlyphUniforms, kTextPasses>& passes,
                        const I420Image& frame) const;
    void prepareText(const MBETextMesh& mesh, const std::array<GlyphUniforms, kTextPasses>& passes,
                     const I420Image& frame);
    // How much of each pixel of `box` one pass's glyphs cover (0–1), into `coverage`.
    void rasterise(const MBETextMesh& mesh, const GlyphUniforms& uniforms, const TextBox& box,
                   const I420Image& frame, float* coverage);

    // Completion thread only; kept from frame to frame so that drawing allocates nothing.
    TextBlend text_;
    std::vector<int> texelColumns_;
    std::vector<BilinearTap> columnTaps_;
};

}  // namespace trovix
