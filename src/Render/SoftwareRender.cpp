#include "Render/SoftwareRender.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

// The atlas filtered bilinearly as the GPU does when magnifying (a pixel covers less than one
// texel); coordinates outside the texture take its edge. Minified quads read the nearest texel
// directly (see drawGlyphs).
// One axis of a bilinear read: the two neighbouring texels (clamped to the edge) and the far
// one's weight. Along a glyph's row or column it depends on that coordinate alone, so it is
// worked out once per column and once per row rather than for every pixel.
struct BilinearTap {
    int near;
    int far;
    float weight;
};

BilinearTap bilinearTap(float coordinate, int size) {
    const float u = coordinate * static_cast<float>(size) - 0.5f;
    const float u0 = std::floor(u);
    const int index = static_cast<int>(u0);
    return {std::clamp(index, 0, size - 1), std::clamp(index + 1, 0, size - 1), u - u0};
}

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
    std::vector<int> texelColumns;
    std::vector<BilinearTap> columnTaps;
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
        const std::size_t columns = static_cast<std::size_t>(right - left);
        texelColumns.resize(columns);
        columnTaps.resize(columns);
        for (int x = left; x < right; ++x) {
            const float s = s0 + (static_cast<float>(x) + 0.5f - x0) * dsdx;
            texelColumns[static_cast<std::size_t>(x - left)] = std::clamp(
                static_cast<int>(std::floor(s * static_cast<float>(atlasSize))), 0, atlasSize - 1);
            columnTaps[static_cast<std::size_t>(x - left)] = bilinearTap(s, atlasSize);
        }
        for (int y = top; y < bottom; ++y) {
            const float t = t0 + (static_cast<float>(y) + 0.5f - y0) * dtdy;
            const int texelRow = std::clamp(
                static_cast<int>(std::floor(t * static_cast<float>(atlasSize))), 0, atlasSize - 1);
            const std::uint8_t* row = texels + static_cast<std::size_t>(texelRow) * atlasSize;
            const BilinearTap rowTap = bilinearTap(t, atlasSize);
            const std::uint8_t* nearRow =
                texels + static_cast<std::size_t>(rowTap.near) * atlasSize;
            const std::uint8_t* farRow = texels + static_cast<std::size_t>(rowTap.far) * atlasSize;
            std::uint8_t* pixel =
                frame.data() +
                (static_cast<std::size_t>(y) * frame.width() + static_cast<std::size_t>(left)) * 4;
            for (int x = left; x < right; ++x, pixel += 4) {
                float alpha;
                if (magnified) {
                    const BilinearTap& tap = columnTaps[static_cast<std::size_t>(x - left)];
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
