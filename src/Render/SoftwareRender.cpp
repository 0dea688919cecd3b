#include "Render/SoftwareRender.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

float smoothstep(float low, float high, float value) {
    const float t = std::clamp((value - low) / (high - low), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A value already scaled to 0–255, rounded to the nearest byte.
std::uint8_t toUnorm8(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

// The atlas is filtered bilinearly as the GPU does when magnifying (a pixel covers less than
// one texel); coordinates outside the texture take its edge. Minified quads read the nearest
// texel directly (see rasterise). Along a glyph's row or column a tap depends on that
// coordinate alone, so it is worked out once per column and once per row rather than for
// every pixel.
SoftwareRender::BilinearTap SoftwareRender::bilinearTap(float coordinate, int size) {
    const float u = coordinate * static_cast<float>(size) - 0.5f;
    const float u0 = std::floor(u);
    const int index = static_cast<int>(u0);
    return {std::clamp(index, 0, size - 1), std::clamp(index + 1, 0, size - 1), u - u0};
}

SoftwareRender::SoftwareRender(Dependencies dependencies)
    : Compositor(std::move(dependencies), "com.quillmoor.Render.Software") {}

SoftwareRender::~SoftwareRender() {
    worker_.reset();
}

std::shared_ptr<I420Image> SoftwareRender::cameraPictureInPlace(const CompositionJob& job) const {
    if (dependencies_.pixelFormat != PixelFormat::yCbCr || job.planes.size() != 3) {
        return nullptr;
    }
    const PlaneTexture& luma = job.planes[0];
    const PlaneTexture& blue = job.planes[1];
    const PlaneTexture& red = job.planes[2];
    const SampleBufferRef& owner = luma.owner;
    if (!owner || !owner->planesWritable || blue.owner != owner || red.owner != owner) {
        return nullptr;
    }
    // The buffer's planes are its holder's to draw over (SampleBuffer::planesWritable); they are
    // taken only when laid out exactly as the image lays them, so that the encoder takes the same
    // memory too.
    auto picture = std::make_shared<I420Image>(job.width, job.height,
                                               const_cast<std::uint8_t*>(luma.data), owner);
    if (luma.bytesPerRow != job.width || blue.bytesPerRow != picture->chromaWidth() ||
        red.bytesPerRow != picture->chromaWidth() || blue.data != picture->u() ||
        red.data != picture->v()) {
        return nullptr;
    }
    return picture;
}

std::shared_ptr<I420Image> SoftwareRender::compose(const CompositionJob& job) {
    if (auto inPlace = cameraPictureInPlace(job)) {
        drawOverlay(*inPlace, job);
        return inPlace;
    }
    auto frame = frameBuffer(job.width, job.height);
    const PlaneTexture& first = job.planes.front();
    if (dependencies_.pixelFormat == PixelFormat::yCbCr && job.planes.size() >= 3) {
        libyuv::I420Copy(first.data, first.bytesPerRow, job.planes[1].data,
                         job.planes[1].bytesPerRow, job.planes[2].data, job.planes[2].bytesPerRow,
                         frame->y(), job.width, frame->u(), frame->chromaWidth(), frame->v(),
                         frame->chromaWidth(), job.width, job.height);
    } else if (dependencies_.pixelFormat == PixelFormat::yCbCr && job.planes.size() >= 2) {
        const PlaneTexture& chroma = job.planes[1];
        libyuv::NV12ToI420(first.data, first.bytesPerRow, chroma.data, chroma.bytesPerRow,
                           frame->y(), job.width, frame->u(), frame->chromaWidth(), frame->v(),
                           frame->chromaWidth(), job.width, job.height);
    } else {
        libyuv::ARGBToI420(first.data, first.bytesPerRow, frame->y(), job.width, frame->u(),
                           frame->chromaWidth(), frame->v(), frame->chromaWidth(), job.width,
                           job.height);
    }
    drawOverlay(*frame, job);
    return frame;
}

void SoftwareRender::drawOverlay(I420Image& frame, const CompositionJob& job) {
    if (const MBETextMesh* mesh = meshes_.meshFor(job.text, job.width, job.height)) {
        // Outline first, then the fill over it.
        const std::array<GlyphUniforms, kTextPasses> passes = {
            OverlayGeometry::uniforms(job.width, job.height, job.drawableWidth,
                                      dependencies_.textPosition, true),
            OverlayGeometry::uniforms(job.width, job.height, job.drawableWidth,
                                      dependencies_.textPosition, false)};
        drawText(frame, *mesh, passes);
    }
}

namespace {

// The pixels whose centres lie inside a quad (left and top edges included), clipped to the
// frame.
struct PixelBox {
    int left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

// Quads are axis-aligned: vertex 1 is the top-left corner, vertex 3 the bottom-right.
struct Quad {
    float x0, y0, x1, y1;
    const MeshVertex* topLeft;
    const MeshVertex* bottomRight;

    Quad(const std::vector<MeshVertex>& vertices, std::size_t first, const float* model)
        : x0(model[0] * vertices[first + 1].position[0] + model[12]),
          y0(model[5] * vertices[first + 1].position[1] + model[13]),
          x1(model[0] * vertices[first + 3].position[0] + model[12]),
          y1(model[5] * vertices[first + 3].position[1] + model[13]),
          topLeft(&vertices[first + 1]),
          bottomRight(&vertices[first + 3]) {}

    bool degenerate() const { return !(x1 > x0) || !(y1 > y0); }
    PixelBox pixels(int width, int height) const {
        return {std::max(0, static_cast<int>(std::ceil(x0 - 0.5f))),
                std::max(0, static_cast<int>(std::ceil(y0 - 0.5f))),
                std::min(width, static_cast<int>(std::ceil(x1 - 0.5f))),
                std::min(height, static_cast<int>(std::ceil(y1 - 0.5f)))};
    }
};

}  // namespace

SoftwareRender::LumaChroma SoftwareRender::inI420(const float rgba[4]) {
    std::uint8_t pixels[16];
    for (int i = 0; i < 4; ++i) {
        pixels[i * 4 + 0] = toUnorm8(rgba[2] * 255.0f);
        pixels[i * 4 + 1] = toUnorm8(rgba[1] * 255.0f);
        pixels[i * 4 + 2] = toUnorm8(rgba[0] * 255.0f);
        pixels[i * 4 + 3] = 255;
    }
    std::uint8_t y[4], u = 0, v = 0;
    libyuv::ARGBToI420(pixels, 8, y, 2, &u, 1, &v, 1, 2, 2);
    return {float(y[0]), float(u), float(v)};
}

void SoftwareRender::drawText(I420Image& frame, const MBETextMesh& mesh,
                              const std::array<GlyphUniforms, kTextPasses>& passes) {
    if (!textBlendHolds(passes, frame)) {
        prepareText(mesh, passes, frame);
    }
    blend(frame.y(), text_.luma);
    blend(frame.u(), text_.u);
    blend(frame.v(), text_.v);
}

SoftwareRender::SampleBlend SoftwareRender::sampleBlend(std::size_t at, float add, float keep) {
    constexpr float one = 1 << kBlendBits;
    return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(add * one + 0.5f),
            static_cast<std::uint32_t>(keep * one + 0.5f)};
}

void SoftwareRender::blend(std::uint8_t* plane, const std::vector<SampleBlend>& blends) {
    constexpr std::uint32_t half = 1u << (kBlendBits - 1);
    for (const SampleBlend& b : blends) {
        // add + keep × 255 never passes 255 × 2^15 (what is added is a share of a colour, what
        // is kept the rest), but the rounding of the two may pass it by one.
        const std::uint32_t value = (b.add + b.keep * plane[b.at] + half) >> kBlendBits;
        plane[b.at] = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
    }
}

bool SoftwareRender::textBlendHolds(const std::array<GlyphUniforms, kTextPasses>& passes,
                                    const I420Image& frame) const {
    if (text_.meshesBuilt != meshes_.meshesBuilt() || text_.frameWidth != frame.width() ||
        text_.frameHeight != frame.height()) {
        return false;
    }
    for (std::size_t p = 0; p < kTextPasses; ++p) {
        const GlyphUniforms& was = text_.passes[p];
        const GlyphUniforms& is = passes[p];
        if (!std::equal(std::begin(was.model), std::end(was.model), std::begin(is.model)) ||
            !std::equal(std::begin(was.color), std::end(was.color), std::begin(is.color)) ||
            was.edge != is.edge) {
            return false;
        }
    }
    return true;
}

void SoftwareRender::prepareText(const MBETextMesh& mesh,
                                 const std::array<GlyphUniforms, kTextPasses>& passes,
                                 const I420Image& frame) {
    text_.meshesBuilt = meshes_.meshesBuilt();
    text_.frameWidth = frame.width();
    text_.frameHeight = frame.height();
    text_.passes = passes;
    text_.luma.clear();
    text_.u.clear();
    text_.v.clear();
    // The text's box over all passes, on even pixels so that it holds whole chroma samples.
    const auto& vertices = mesh.vertexBuffer();
    int left = frame.width(), top = frame.height(), right = 0, bottom = 0;
    for (const GlyphUniforms& pass : passes) {
        for (std::size_t k = 0; k + 3 < vertices.size(); k += 4) {
            const Quad quad(vertices, k, pass.model);
            const PixelBox inside = quad.pixels(frame.width(), frame.height());
            if (quad.degenerate() || inside.empty()) {
                continue;
            }
            left = std::min(left, inside.left);
            top = std::min(top, inside.top);
            right = std::max(right, inside.right);
            bottom = std::max(bottom, inside.bottom);
        }
    }
    if (left >= right || top >= bottom) {
        return;
    }
    const TextBox box{left & ~1, top & ~1, std::min(frame.width(), (right + 1) & ~1),
                      std::min(frame.height(), (bottom + 1) & ~1)};
    const std::size_t boxPixels = static_cast<std::size_t>(box.width()) * box.height();
    for (std::size_t p = 0; p < kTextPasses; ++p) {
        text_.coverage[p].assign(boxPixels, 0.0f);
        rasterise(mesh, passes[p], box, frame, text_.coverage[p].data());
        text_.colours[p] = inI420(passes[p].color);
    }
    // Luma: pass after pass, each blended over the last as the GPU blends, folded into what
    // the passes add and what of the camera's luma they keep.
    for (int y = box.top; y < box.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y - box.top) * box.width();
        for (int x = 0; x < box.width(); ++x) {
            float add = 0, keep = 1;
            for (std::size_t p = 0; p < kTextPasses; ++p) {
                const float alpha = text_.coverage[p][row + x];
                add = text_.colours[p].y * alpha + add * (1 - alpha);
                keep *= 1 - alpha;
            }
            if (keep < 1) {
                text_.luma.push_back(sampleBlend(
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width()) +
                        static_cast<std::size_t>(box.left + x),
                    add, keep));
            }
        }
    }
    // Chroma per 2×2 block: what the block's four blended pixels average to, as a BGRA
    // picture does when it is put in I420 — the mean of each pixel's text colour share plus
    // the camera's chroma weighted by the mean of what each pixel keeps of the camera.
    for (int cy = box.top / 2; cy < (box.bottom + 1) / 2; ++cy) {
        const int rows = std::min(2, box.bottom - cy * 2);
        for (int cx = box.left / 2; cx < (box.right + 1) / 2; ++cx) {
            const int columns = std::min(2, box.right - cx * 2);
            float textU = 0, textV = 0, kept = 0;
            for (int dy = 0; dy < rows; ++dy) {
                const std::size_t at =
                    static_cast<std::size_t>(cy * 2 + dy - box.top) * box.width() +
                    static_cast<std::size_t>(cx * 2 - box.left);
                for (int dx = 0; dx < columns; ++dx) {
                    float pixelU = 0, pixelV = 0, pixelKept = 1;
                    for (std::size_t p = 0; p < kTextPasses; ++p) {
                        const float alpha = text_.coverage[p][at + dx];
                        pixelU = text_.colours[p].u * alpha + pixelU * (1 - alpha);
                        pixelV = text_.colours[p].v * alpha + pixelV * (1 - alpha);
                        pixelKept *= 1 - alpha;
                    }
                    textU += pixelU;
                    textV += pixelV;
                    kept += pixelKept;
                }
            }
            const float samples = static_cast<float>(rows * columns);
            if (kept < samples) {
                const std::size_t at =
                    static_cast<std::size_t>(cy) * static_cast<std::size_t>(frame.chromaWidth()) +
                    static_cast<std::size_t>(cx);
                text_.u.push_back(sampleBlend(at, textU / samples, kept / samples));
                text_.v.push_back(sampleBlend(at, textV / samples, kept / samples));
            }
        }
    }
}

void SoftwareRender::rasterise(const MBETextMesh& mesh, const GlyphUniforms& uniforms,
                               const TextBox& box, const I420Image& frame, float* coverage) {
    const MBEFontAtlas& atlas = meshes_.atlas();
    const auto& vertices = mesh.vertexBuffer();
    const int atlasSize = static_cast<int>(atlas.textureSize());
    const std::uint8_t* texels = atlas.textureData().data();
    const float low = uniforms.edge - OverlayGeometry::kEdgeSoftness;
    const float high = uniforms.edge + OverlayGeometry::kEdgeSoftness;
    // Nearest sampling reads whole texels, so the coverage of every texel value is known.
    float coverageOfTexel[256];
    for (int value = 0; value < 256; ++value) {
        coverageOfTexel[value] = smoothstep(low, high, static_cast<float>(value) / 255.0f);
    }
    for (std::size_t k = 0; k + 3 < vertices.size(); k += 4) {
        const Quad quad(vertices, k, uniforms.model);
        const PixelBox inside = quad.pixels(frame.width(), frame.height());
        if (quad.degenerate() || inside.empty()) {
            continue;
        }
        const float s0 = quad.topLeft->texCoords[0];
        const float t0 = quad.topLeft->texCoords[1];
        const float dsdx = (quad.bottomRight->texCoords[0] - s0) / (quad.x1 - quad.x0);
        const float dtdy = (quad.bottomRight->texCoords[1] - t0) / (quad.y1 - quad.y0);
        const bool magnified =
            std::max(std::abs(dsdx), std::abs(dtdy)) * static_cast<float>(atlasSize) <= 1.0f;

        const std::size_t columns = static_cast<std::size_t>(inside.right - inside.left);
        texelColumns_.resize(columns);
        columnTaps_.resize(columns);
        for (std::size_t i = 0; i < columns; ++i) {
            const float s =
                s0 +
                (static_cast<float>(inside.left) + static_cast<float>(i) + 0.5f - quad.x0) * dsdx;
            texelColumns_[i] = std::clamp(
                static_cast<int>(std::floor(s * static_cast<float>(atlasSize))), 0, atlasSize - 1);
            columnTaps_[i] = bilinearTap(s, atlasSize);
        }
        for (int y = inside.top; y < inside.bottom; ++y) {
            const float t = t0 + (static_cast<float>(y) + 0.5f - quad.y0) * dtdy;
            const int texelRow = std::clamp(
                static_cast<int>(std::floor(t * static_cast<float>(atlasSize))), 0, atlasSize - 1);
            const std::uint8_t* row = texels + static_cast<std::size_t>(texelRow) * atlasSize;
            const auto rowTap = bilinearTap(t, atlasSize);
            const std::uint8_t* nearRow =
                texels + static_cast<std::size_t>(rowTap.near) * atlasSize;
            const std::uint8_t* farRow = texels + static_cast<std::size_t>(rowTap.far) * atlasSize;
            float* covered = coverage + static_cast<std::size_t>(y - box.top) * box.width() +
                             static_cast<std::size_t>(inside.left - box.left);
            for (std::size_t i = 0; i < columns; ++i) {
                float alpha;
                if (magnified) {
                    const BilinearTap& tap = columnTaps_[i];
                    const std::uint8_t a = nearRow[tap.near];
                    const std::uint8_t b = nearRow[tap.far];
                    const std::uint8_t c = farRow[tap.near];
                    const std::uint8_t d = farRow[tap.far];
                    // Most of a glyph's box lies outside its outline: a blend of texels that
                    // are all below the edge is below it too, and covers nothing.
                    if (static_cast<float>(std::max({a, b, c, d})) * (1.0f / 255.0f) < low) {
                        continue;
                    }
                    const float top =
                        a * (1.0f / 255.0f) * (1 - tap.weight) + b * (1.0f / 255.0f) * tap.weight;
                    const float bottom =
                        c * (1.0f / 255.0f) * (1 - tap.weight) + d * (1.0f / 255.0f) * tap.weight;
                    alpha =
                        smoothstep(low, high, top * (1 - rowTap.weight) + bottom * rowTap.weight);
                } else {
                    alpha = coverageOfTexel[row[texelColumns_[i]]];
                }
                // Overlapping quads of one pass blend one after the other, as the GPU does.
                covered[i] += alpha * (1 - covered[i]);
            }
        }
    }
}

}  // namespace trovix
