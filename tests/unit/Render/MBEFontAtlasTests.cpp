#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "Platform/Bundle/MainBundle.h"
#include "Render/MBEFontAtlas.h"
#include "SmallAtlas.h"

namespace trovix {
namespace {

using testing::smallAtlas;

TEST(FontAliasTest, HelveticaNeueNamesFindNimbusSans) {
    for (const char* name : {"HelveticaNeue-Regular", "Helvetica Neue"}) {
        const auto file = FontResolver::resolve(name);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->path.filename(), "NimbusSans-Regular.otf") << name;
    }
}

TEST(FontAtlasBuildTest, DescriptorsFollowGlyphNumbersAndEmptyGlyphsSitAtTheOrigin) {
    const auto atlas = smallAtlas();
    ASSERT_TRUE(atlas);
    const auto& descriptors = atlas->glyphDescriptors();
    ASSERT_EQ(descriptors.size(), atlas->parentFont()->glyphCount());
    for (std::size_t g = 0; g < descriptors.size(); ++g) {
        ASSERT_EQ(descriptors[g].glyphIndex, g);
    }
    const auto space = atlas->parentFont()->shape(" ");
    ASSERT_EQ(space.size(), 1u);
    const MBEGlyphDescriptor& cell = descriptors[space[0].glyph];
    EXPECT_EQ(cell.topLeftTexCoord, (Point{0, 0}));
    EXPECT_EQ(cell.bottomRightTexCoord, (Point{0, 0}));
    EXPECT_EQ(atlas->textureData().size(), 256u * 256u);
    EXPECT_EQ(atlas->textureSize(), 256u);
}

TEST(FontAtlasBuildTest, ChosenSizeIsTheLargestThatFitsAndSpreadIsHalfTheLineWidth) {
    const auto font = PlatformFont::named("HelveticaNeue-Regular", 12);
    ASSERT_TRUE(font);
    const Rect sheet{0, 0, 1024, 1024};
    const double size = MBEFontAtlas::pointSizeThatFitsForFont(*font, sheet);
    EXPECT_TRUE(MBEFontAtlas::fontIsLikelyToFit(*font, size, sheet));
    EXPECT_FALSE(MBEFontAtlas::fontIsLikelyToFit(*font, size + 1, sheet));
    const auto atlas = smallAtlas();
    EXPECT_EQ(atlas->fontPointSize(), size);
    EXPECT_EQ(atlas->parentFont()->pointSize(), size);
    EXPECT_DOUBLE_EQ(atlas->spread(), MBEFontAtlas::estimatedLineWidthForFont(*font) * 0.5)
        << "the spread comes from the font the atlas was asked for";
    const double lineWidth = MBEFontAtlas::estimatedLineWidthForFont(*font);
    EXPECT_EQ(lineWidth, std::ceil(font->width("!")));
}

// Every lit pixel of the glyph sheet belongs to the cell of one glyph, and no two cells
// overlap: glyphs are placed apart and their cells say where they are.
TEST(FontAtlasBuildTest, GlyphCellsCoverTheInkAndDoNotOverlap) {
    auto font = PlatformFont::named("HelveticaNeue-Regular", 12);
    ASSERT_TRUE(font);
    MBEFontAtlas atlas(font, 256, 1024);
    const GreyBitmap sheet = atlas.createAtlasForFont(*font, 1024, 1024);
    std::vector<Rect> cells;
    for (const auto& d : atlas.glyphDescriptors()) {
        cells.push_back({d.topLeftTexCoord.x * 1024, d.topLeftTexCoord.y * 1024,
                         (d.bottomRightTexCoord.x - d.topLeftTexCoord.x) * 1024,
                         (d.bottomRightTexCoord.y - d.topLeftTexCoord.y) * 1024});
    }
    std::vector<std::uint8_t> covered(sheet.pixels.size(), 0);
    for (const Rect& cell : cells) {
        for (int y = std::max(0, int(cell.minY()) - 1); y <= std::min(1023, int(cell.maxY()) + 1);
             ++y) {
            for (int x = std::max(0, int(cell.minX()) - 1);
                 x <= std::min(1023, int(cell.maxX()) + 1); ++x) {
                covered[static_cast<std::size_t>(y) * 1024 + x] = 1;
            }
        }
    }
    std::size_t lit = 0;
    std::size_t stray = 0;
    for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
        lit += sheet.pixels[i] == 255;
        stray += sheet.pixels[i] == 255 && !covered[i];
    }
    EXPECT_GT(lit, 10000u);
    EXPECT_EQ(stray, 0u);
    std::size_t overlaps = 0;
    for (std::size_t a = 0; a < cells.size(); ++a) {
        for (std::size_t b = a + 1; b < cells.size(); ++b) {
            const Rect& p = cells[a];
            const Rect& q = cells[b];
            if (!p.isEmpty() && !q.isEmpty() && p.minX() < q.maxX() && q.minX() < p.maxX() &&
                p.minY() < q.maxY() && q.minY() < p.maxY()) {
                ++overlaps;
            }
        }
    }
    EXPECT_EQ(overlaps, 0u);
}

TEST(DistanceFieldTest, InsideIsPositiveOutsideNegativeAndEdgesAreZero) {
    // A 3×3 block in a 9×9 picture.
    GreyBitmap image(9, 9);
    for (int y = 3; y <= 5; ++y) {
        for (int x = 3; x <= 5; ++x) {
            image.at(x, y) = 255;
        }
    }
    const auto field = MBEFontAtlas::createSignedDistanceField(image);
    ASSERT_EQ(field.size(), 81u);
    auto at = [&](int x, int y) { return field[static_cast<std::size_t>(y) * 9 + x]; };
    EXPECT_FLOAT_EQ(at(4, 4), 1.0f) << "the centre is one pixel from the block's edge";
    EXPECT_FLOAT_EQ(at(3, 4), 0.0f) << "an edge pixel inside";
    EXPECT_FLOAT_EQ(at(2, 4), -0.0f) << "an edge pixel outside";
    EXPECT_FLOAT_EQ(at(1, 4), -1.0f);
    // The block's corner (2, 2) outside touches no inside pixel by an edge, so the nearest
    // boundary pixels of (1, 1) are (2, 3) and (3, 2).
    EXPECT_NEAR(at(1, 1), -std::sqrt(5.0f), 1e-5);
    EXPECT_TRUE(MBEFontAtlas::createSignedDistanceField(GreyBitmap(0, 0)).empty());
}

TEST(DistanceFieldTest, ResamplingAveragesBlocks) {
    const std::vector<float> values{1,  3,  10, 20,  //
                                    5,  7,  30, 40,  //
                                    -1, -1, 0,  0,   //
                                    -1, -5, 0,  8};
    EXPECT_EQ(MBEFontAtlas::createResampledData(values, 4, 4, 2),
              (std::vector<float>{4, 25, -2, 2}));
}

TEST(DistanceFieldTest, QuantisingClampsAndCentresTheEdgeAt127) {
    const struct {
        float distance;
        std::uint8_t byte;
    } cases[] = {{4, 255}, {100, 255}, {-4, 0}, {-100, 0}, {0, 127}, {2, 191}, {-2, 63}};
    for (const auto& c : cases) {
        const std::vector<float> value{c.distance};
        EXPECT_EQ(MBEFontAtlas::createQuantizedDistanceField(value, 4)[0], c.byte) << c.distance;
    }
}

TEST(FontAtlasArchiveTest, RestoredAtlasEqualsTheBuiltOne) {
    const auto built = smallAtlas();
    ASSERT_TRUE(built);
    const auto restored = MBEFontAtlas::load(built->archive());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->parentFont()->name(), "HelveticaNeue-Regular");
    EXPECT_EQ(restored->fontPointSize(), built->fontPointSize());
    EXPECT_EQ(restored->spread(), built->spread());
    EXPECT_EQ(restored->textureSize(), built->textureSize());
    EXPECT_EQ(restored->textureData(), built->textureData());
    ASSERT_EQ(restored->glyphDescriptors().size(), built->glyphDescriptors().size());
    for (std::size_t g = 0; g < built->glyphDescriptors().size(); ++g) {
        const auto& a = restored->glyphDescriptors()[g];
        const auto& b = built->glyphDescriptors()[g];
        EXPECT_EQ(a.glyphIndex, b.glyphIndex);
        EXPECT_FLOAT_EQ(a.topLeftTexCoord.x, b.topLeftTexCoord.x);
        EXPECT_FLOAT_EQ(a.bottomRightTexCoord.y, b.bottomRightTexCoord.y);
    }
}

// An atlas archive with some fields replaced.
KeyedObject atlasFields(KeyedValue::Dictionary changes, const std::vector<std::string>& removed) {
    KeyedValue::Dictionary fields{{"fontName", KeyedValue("HelveticaNeue-Regular")},
                                  {"fontSize", KeyedValue(72.0)},
                                  {"spread", KeyedValue(9.0)},
                                  {"textureData", KeyedValue(KeyedValue::Data(16, 127))},
                                  {"textureWidth", KeyedValue(std::int64_t{4})},
                                  {"textureHeight", KeyedValue(std::int64_t{4})},
                                  {"glyphDescriptors", KeyedValue(KeyedValue::Array{})}};
    for (auto& [key, value] : changes) {
        fields[key] = value;
    }
    for (const auto& key : removed) {
        fields.erase(key);
    }
    return KeyedObject({"MBEFontAtlas", "NSObject"}, fields);
}

TEST(FontAtlasArchiveTest, InvalidArchivesAreRefusedWithTheirReason) {
    const struct {
        const char* name;
        KeyedObject coder;
        const char* message;
    } cases[] = {
        {"valid", atlasFields({}, {}), nullptr},
        {"empty name", atlasFields({{"fontName", KeyedValue("")}}, {}),
         "invalid font name or size"},
        {"no name", atlasFields({}, {"fontName"}), "invalid font name or size"},
        {"size 0", atlasFields({{"fontSize", KeyedValue(0.0)}}, {}), "invalid font name or size"},
        {"no descriptors", atlasFields({}, {"glyphDescriptors"}), "no glyph metrics"},
        {"non-square",
         atlasFields({{"textureWidth", KeyedValue(std::int64_t{2048})},
                      {"textureHeight", KeyedValue(std::int64_t{1024})}},
                     {}),
         "non-square textures aren't supported"},
        {"no texture", atlasFields({}, {"textureData"}), "texture data is empty"},
        {"short texture", atlasFields({{"textureData", KeyedValue(KeyedValue::Data(15, 0))}}, {}),
         "texture data is empty"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const auto atlas = MBEFontAtlas::initWithCoder(c.coder);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (!c.message) {
            ASSERT_TRUE(atlas) << c.name;
            EXPECT_EQ(atlas->textureSize(), 4u);
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_FALSE(atlas) << c.name;
        EXPECT_EQ(log, std::string("Encountered invalid persisted font (") + c.message +
                           "). Aborting...\n")
            << c.name;
    }
}

// The atlas's cells belong to the font it was built from: when the name resolves to another
// font now, the recorded file is used if it is there, and no font (no overlay text, never
// wrong glyphs) if it is not; each with one line on stderr.
TEST(FontAtlasArchiveTest, FontOtherThanTheBuiltOneIsNeverUsed) {
    const auto other = PlatformFont::fromFile(
        "NimbusRoman-Regular",
        FontFile{"/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf", 0}, 12);
    ASSERT_TRUE(other) << "fonts-urw-base35 is installed by scripts/install-deps";
    const struct {
        const char* name;
        KeyedValue::Dictionary record;
        std::optional<std::string> expectedFile;  // absent: no font
        bool reported;
    } cases[] = {
        {"no record (an older archive)",
         {},
         smallAtlas()->parentFont()->file().path.string(),
         false},
        {"the record matches",
         {{"fontPostScriptName", KeyedValue("NimbusSans-Regular")},
          {"fontFile", KeyedValue("/nowhere.otf")},
          {"fontGlyphCount", KeyedValue(std::int64_t(smallAtlas()->parentFont()->glyphCount()))}},
         smallAtlas()->parentFont()->file().path.string(),
         false},
        {"built from another font that is still there",
         {{"fontPostScriptName", KeyedValue(other->postScriptName())},
          {"fontFile", KeyedValue(other->file().path.string())},
          {"fontGlyphCount", KeyedValue(std::int64_t(other->glyphCount()))}},
         other->file().path.string(),
         true},
        {"built from a font that is gone",
         {{"fontPostScriptName", KeyedValue("SomeSans-Regular")},
          {"fontFile", KeyedValue("/nowhere/SomeSans-Regular.otf")},
          {"fontGlyphCount", KeyedValue(std::int64_t{300})}},
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const auto atlas = MBEFontAtlas::initWithCoder(atlasFields(c.record, {}));
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(atlas) << c.name;
        if (c.expectedFile) {
            ASSERT_TRUE(atlas->parentFont()) << c.name;
            EXPECT_EQ(atlas->parentFont()->file().path, *c.expectedFile) << c.name;
        } else {
            EXPECT_FALSE(atlas->parentFont()) << c.name;
        }
        EXPECT_EQ(log.starts_with("Font atlas was built from "), c.reported) << c.name << log;
    }
}

TEST(FontAtlasArchiveTest, ShippedAtlasLoads) {
    const auto path = MainBundle::resourcesDirectory() / "HelveticaNeue-Regular.sdff";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const auto atlas = MBEFontAtlas::load(bytes);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->textureSize(), 2048u);
    EXPECT_EQ(atlas->textureData().size(), 2048u * 2048u);
    EXPECT_EQ(atlas->glyphDescriptors().size(), atlas->parentFont()->glyphCount());
}

}  // namespace
}  // namespace trovix
