#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "Render/MBETextMesh.h"
#include "SmallAtlas.h"

namespace trovix {
namespace {

using testing::smallAtlas;
constexpr double kSize = 60.0;
const Rect kFrame{0, 0, 1920, 1080};

struct Quad {
    float x0, y0, x1, y1;
};

Quad quadOf(const MBEMesh& mesh, std::size_t k) {
    const auto& v = mesh.vertexBuffer();
    // Vertex 4k + 1 is the top-left corner, 4k + 3 the bottom-right.
    return {v[4 * k + 1].position[0], v[4 * k + 1].position[1], v[4 * k + 3].position[0],
            v[4 * k + 3].position[1]};
}

std::uint16_t glyphOf(const std::string& character) {
    return smallAtlas()->parentFont()->shape(character).at(0).glyph;
}

TEST(TextMeshTest, OneGlyphMakesOnePaddedQuad) {
    const auto atlas = smallAtlas();
    ASSERT_TRUE(atlas);
    const MBETextMesh mesh("N", kFrame, *atlas, kSize);
    ASSERT_EQ(mesh.vertexBuffer().size(), 4u);
    EXPECT_EQ(mesh.indexBuffer(), (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(mesh.text(), "N");
    EXPECT_EQ(mesh.rect(), kFrame);

    const auto font = atlas->parentFont()->withSize(kSize);
    const Rect ink = font->boundingRect(glyphOf("N"));
    const Quad quad = quadOf(mesh, 0);
    EXPECT_NEAR(quad.x1 - quad.x0, ink.width + 8, 1e-3);
    EXPECT_NEAR(quad.y1 - quad.y0, ink.height + 8, 1e-3);
    EXPECT_NEAR(quad.x0, ink.x - 4, 1e-3);
    EXPECT_NEAR(quad.y1, font->ascent() - ink.y + 4, 1e-3) << "ink bottom below the baseline";

    // The texture rectangle grows by the same share of the cell as the quad does.
    const MBEGlyphDescriptor& cell = atlas->glyphDescriptors()[glyphOf("N")];
    const auto& v = mesh.vertexBuffer();
    const double cellHeight = cell.bottomRightTexCoord.y - cell.topLeftTexCoord.y;
    EXPECT_NEAR(v[1].texCoords[1], cell.topLeftTexCoord.y - cellHeight * 4 / ink.height, 1e-6);
    for (const MeshVertex& vertex : v) {
        EXPECT_EQ(vertex.position[2], 0.0f);
        EXPECT_EQ(vertex.position[3], 1.0f);
    }
}

TEST(TextMeshTest, SpaceMakesADegenerateUnpaddedQuad) {
    const MBETextMesh mesh("N N", kFrame, *smallAtlas(), kSize);
    ASSERT_EQ(mesh.vertexBuffer().size(), 12u);
    const Quad space = quadOf(mesh, 1);
    EXPECT_EQ(space.x0, space.x1);
    EXPECT_EQ(space.y0, space.y1);
    EXPECT_GT(space.x0, quadOf(mesh, 0).x1 - 4) << "at its position after the first N";
}

TEST(TextMeshTest, LineFeedPutsTheNextLineOneLineHeightLower) {
    const auto atlas = smallAtlas();
    const MBETextMesh mesh("N\nN", kFrame, *atlas, kSize);
    ASSERT_EQ(mesh.vertexBuffer().size(), 8u);
    const Quad first = quadOf(mesh, 0);
    const Quad second = quadOf(mesh, 1);
    EXPECT_FLOAT_EQ(second.x0, first.x0);
    EXPECT_NEAR(second.y0 - first.y0, atlas->parentFont()->withSize(kSize)->lineHeight(), 1e-3);
}

TEST(TextMeshTest, GlyphsTheAtlasLacksAreSkippedAndIndicesStayConsecutive) {
    ::testing::internal::CaptureStderr();
    // U+6F22 is not in the overlay font.
    const MBETextMesh mesh("N\xE6\xBC\xA2N", kFrame, *smallAtlas(), kSize);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(mesh.vertexBuffer().size(), 8u);
    EXPECT_EQ(mesh.indexBuffer(), (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    EXPECT_EQ(log, "Font atlas has no entry corresponding to glyph #65535; Skipping...\n");
    EXPECT_GT(quadOf(mesh, 1).x0, quadOf(mesh, 0).x1) << "the missing glyph still takes room";
}

TEST(TextMeshTest, TextWrapsAtTheWidthAndStopsAtTheHeight) {
    const auto atlas = smallAtlas();
    const double lineHeight = atlas->parentFont()->withSize(kSize)->lineHeight();
    const struct {
        const char* name;
        Rect rect;
        std::size_t quads;
        std::size_t lines;
    } cases[] = {
        {"wide", {0, 0, 1000, 200}, 7, 1},
        {"wraps after the space", {0, 0, 150, 400}, 7, 2},
        {"second line cut", {0, 0, 150, lineHeight * 1.5}, 4, 1},
        {"nothing fits", {0, 0, 150, 10}, 0, 0},
    };
    for (const auto& c : cases) {
        const MBETextMesh mesh("NNN NNN", c.rect, *atlas, kSize);
        EXPECT_EQ(mesh.vertexBuffer().size(), c.quads * 4) << c.name;
        EXPECT_EQ(mesh.indexBuffer().size(), c.quads * 6) << c.name;
        std::set<float> tops;
        for (std::size_t k = 0; k < c.quads; ++k) {
            if (quadOf(mesh, k).y1 > quadOf(mesh, k).y0) {
                tops.insert(quadOf(mesh, k).y0);
            }
        }
        EXPECT_EQ(tops.size(), c.lines) << c.name;
    }
}

TEST(TextMeshTest, EmptyTextHasNoBuffers) {
    const MBETextMesh mesh("", kFrame, *smallAtlas(), kSize);
    EXPECT_TRUE(mesh.vertexBuffer().empty());
    EXPECT_TRUE(mesh.indexBuffer().empty());
}

TEST(TextMeshTest, EnumerationFlipsIntoTheRectangleAndCountsEveryGlyph) {
    TextFrame frame;
    frame.path = {10, 20, 300, 100};
    TextLine line;
    line.origin = {5, 80};  // 20 below the top
    line.runs.push_back({{{7, {0, 0}, {1, -2, 4, 12}}, {8, {6, 0}, {6, 0, 0, 0}}}});
    frame.lines = {line, line};
    std::vector<std::tuple<std::uint16_t, std::size_t, Rect>> seen;
    MBETextMesh::enumerateGlyphsInFrame(
        frame, [&](std::uint16_t g, std::size_t i, const Rect& r) { seen.emplace_back(g, i, r); });
    ASSERT_EQ(seen.size(), 4u);
    // x: 10 + 5 + 1; top: 100 + 20 - 80 - (−2 + 12) = 30.
    EXPECT_EQ(seen[0], std::make_tuple(std::uint16_t{7}, std::size_t{0}, Rect{16, 30, 4, 12}));
    EXPECT_EQ(std::get<1>(seen[3]), 3u);
}

}  // namespace
}  // namespace trovix
