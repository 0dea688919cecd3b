#include "Render/SoftwareRender.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

// The atlas filtered bilinearly as the GPU does when magnifying (a pixel covers less than one
// texel); coordinates outside the texture take its edge. Minified quads read the nearest texel
// directly (see drawGlyphs).
class BilinearAtlas {
public:
    BilinearAtlas(const std::vector<std::uint8_t>& texels, int size)
        : texels_(texels.data()), size_(size) {}

    float operator()(float s, float t) const {
        const float u = s * size_ - 0.5f;
        const float v = t * size_ - 0.5f;
        const float u0 = std::floor(u);
        const float v0 = std::floor(v);
        const float fu = u - u0;
        const float fv = v - v0;
        const int x = static_cast<int>(u0);
        const int y = static_cast<int>(v0);
        const float top = texel(x, y) * (1 - fu) + texel(x + 1, y) * fu;
        const float bottom = texel(x, y + 1) * (1 - fu) + texel(x + 1, y + 1) * fu;
        return top * (1 - fv) + bottom * fv;
    }

private:
    float texel(int x, int y) const {
        x = std::clamp(x, 0, size_ - 1);
        y = std::clamp(y, 0, size_ - 1);
        return texels_[static_cast<std::size_t>(y) * size_ + x] * (1.0f / 255.0f);
    }

    const std::uint8_t* texels_;
    int size_;
};

float smoothstep(float low, float high, float value) {
    const float t = std::clamp((value - low) / (high - low), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A value already scaled to 0–255, rounded to the nearest byte.
std::uint8_t toUnorm8(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

SoftwareRender::SoftwareRender(Dependencies dependencies)
    : Compositor(std::move(dependencies), "com.quillmoor.Render.Software") {}

SoftwareRender::~SoftwareRender() {
    worker_.reset();
}

std::shared_ptr<BgraImage> SoftwareRender::compose(const CompositionJob& job) {
    auto frame = frameBuffer(job.width, job.height);
    const PlaneTexture& first = job.planes.front();
    if (dependencies_.pixelFormat == PixelFormat::yCbCr && job.planes.size() >= 2) {
        const PlaneTexture& chroma = job.planes[1];
        libyuv::NV12ToARGB(first.data, first.bytesPerRow, chroma.data, chroma.bytesPerRow,
                           frame->data(), job.width * 4, job.width, job.height);
    } else {
        libyuv::ARGBCopy(first.data, first.bytesPerRow, frame->data(), job.width * 4, job.width,
                         job.height);
    }
    if (const MBETextMesh* mesh = meshes_.meshFor(job.text, job.width, job.height)) {
        for (bool outline : {true, false}) {
            drawGlyphs(*frame, *mesh, meshes_.atlas(),
                       OverlayGeometry::uniforms(job.width, job.height, job.drawableWidth,
                                                 dependencies_.textPosition, outline));
        }
    }
    return frame;
}

void SoftwareRender::drawGlyphs(BgraImage& frame, const MBETextMesh& mesh,
                                const MBEFontAtlas& atlas, const GlyphUniforms& uniforms) {
    const auto& vertices = mesh.vertexBuffer();
    const int atlasSize = static_cast<int>(atlas.textureSize());
    const std::uint8_t* texels = atlas.textureData().data();
    const float* model = uniforms.model;
    const float low = uniforms.edge - OverlayGeometry::kEdgeSoftness;
    const float high = uniforms.edge + OverlayGeometry::kEdgeSoftness;
    // Nearest sampling reads whole texels, so the coverage of every texel value is known.
    float coverageOfTexel[256];
    for (int value = 0; value < 256; ++value) {
        coverageOfTexel[value] = smoothstep(low, high, static_cast<float>(value) / 255.0f);
    }
    const float colour[3] = {uniforms.color[2] * 255.0f, uniforms.color[1] * 255.0f,
                             uniforms.color[0] * 255.0f};  // B, G, R
    const BilinearAtlas bilinear(atlas.textureData(), atlasSize);
    std::vector<int> texelColumns;
    for (std::size_t k = 0; k + 3 < vertices.size(); k += 4) {
        // Quads are axis-aligned: vertex 1 is the top-left corner, vertex 3 the bottom-right.
        const MeshVertex& topLeft = vertices[k + 1];
        const MeshVertex& bottomRight = vertices[k + 3];
        const float x0 = model[0] * topLeft.position[0] + model[12];
        const float y0 = model[5] * topLeft.position[1] + model[13];
        const float x1 = model[0] * bottomRight.position[0] + model[12];
        const float y1 = model[5] * bottomRight.position[1] + model[13];
        if (!(x1 > x0) || !(y1 > y0)) {
            continue;
        }
        const float s0 = topLeft.texCoords[0];
        const float t0 = topLeft.texCoords[1];
        const float dsdx = (bottomRight.texCoords[0] - s0) / (x1 - x0);
        const float dtdy = (bottomRight.texCoords[1] - t0) / (y1 - y0);
        const bool magnified =
            std::max(std::abs(dsdx), std::abs(dtdy)) * static_cast<float>(atlasSize) <= 1.0f;

        // Pixels whose centres lie inside the quad (left and top edges included).
        const int left = std::max(0, static_cast<int>(std::ceil(x0 - 0.5f)));
        const int right = std::min(frame.width(), static_cast<int>(std::ceil(x1 - 0.5f)));
        const int top = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
        const int bottom = std::min(frame.height(), static_cast<int>(std::ceil(y1 - 0.5f)));
        if (left >= right || top >= bottom) {
            continue;
        }
        texelColumns.resize(static_cast<std::size_t>(right - left));
        for (int x = left; x < right; ++x) {
            const float s = s0 + (static_cast<float>(x) + 0.5f - x0) * dsdx;
            texelColumns[static_cast<std::size_t>(x - left)] = std::clamp(
                static_cast<int>(std::floor(s * static_cast<float>(atlasSize))), 0, atlasSize - 1);
        }
        for (int y = top; y < bottom; ++y) {
            const float t = t0 + (static_cast<float>(y) + 0.5f - y0) * dtdy;
            const int texelRow = std::clamp(
                static_cast<int>(std::floor(t * static_cast<float>(atlasSize))), 0, atlasSize - 1);
            const std::uint8_t* row = texels + static_cast<std::size_t>(texelRow) * atlasSize;
            std::uint8_t* pixel =
                frame.data() +
                (static_cast<std::size_t>(y) * frame.width() + static_cast<std::size_t>(left)) * 4;
            for (int x = left; x < right; ++x, pixel += 4) {
                float alpha;
                if (magnified) {
                    const float s = s0 + (static_cast<float>(x) + 0.5f - x0) * dsdx;
                    alpha = smoothstep(low, high, bilinear(s, t));
                } else {
                    alpha = coverageOfTexel[row[texelColumns[static_cast<std::size_t>(x - left)]]];
                }
                if (alpha <= 0) {
                    continue;
                }
                // Source-alpha blending on colour and alpha alike (BGRA bytes).
                const float keep = 1 - alpha;
                pixel[0] = toUnorm8(colour[0] * alpha + pixel[0] * keep);
                pixel[1] = toUnorm8(colour[1] * alpha + pixel[1] * keep);
                pixel[2] = toUnorm8(colour[2] * alpha + pixel[2] * keep);
                pixel[3] = toUnorm8(255.0f * alpha * alpha + pixel[3] * keep);
            }
        }
    }
}

}  // namespace trovix
