#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Fonts/PlatformFont.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/GreyBitmap.h"
#include "Utils/KeyedArchive/KeyedValue.h"

namespace trovix {

// Where one glyph sits in the atlas texture, in normalised coordinates (y downwards).
struct MBEGlyphDescriptor {
    std::uint16_t glyphIndex = 0;
    Point topLeftTexCoord;
    Point bottomRightTexCoord;
};

// A signed-distance-field glyph atlas: every glyph of one font drawn into one square 8-bit
// texture as the clamped distance to its outline (255 far inside, 0 far outside, about 127 on
// the edge), so text stays sharp at any scale and can be outlined by drawing it twice with
// different edge values. Built ahead of time (tools/build-font-atlas); the programs restore it
// from the "HelveticaNeue-Regular.sdff" resource.
class MBEFontAtlas {
public:
    static constexpr int kSheetSize = 4096;
    static constexpr const char* kClassName = "MBEFontAtlas";
    static constexpr const char* kGlyphClassName = "MBEGlyphDescriptor";

    // initWithFont:textureSize: — builds the texture from the font. `sheetSize` is the glyph
    // sheet's side; only tests choose a smaller one than 4096, to build quickly.
    MBEFontAtlas(std::shared_ptr<const PlatformFont> font, std::size_t textureSize,
                 int sheetSize = kSheetSize);

    // initWithCoder: — nullptr, with one line on stderr, for an archive that does not hold a
    // usable atlas.
    static std::shared_ptr<MBEFontAtlas> initWithCoder(const KeyedObject& coder);
    // encodeWithCoder:
    KeyedValue::Object encode() const;

    // The resource file: a keyed archive with the atlas as its "root" object.
    static std::shared_ptr<MBEFontAtlas> load(std::span<const std::uint8_t> archive);
    std::vector<std::uint8_t> archive() const;

    const std::shared_ptr<const PlatformFont>& parentFont() const { return parentFont_; }
    // Set when the font the atlas names resolved to another font at load, and what was done
    // about it; empty otherwise. For the application's log (it also goes to stderr, where
    // no log exists yet).
    const std::string& fontNotice() const { return fontNotice_; }
    double fontPointSize() const { return fontPointSize_; }
    double spread() const { return spread_; }
    std::size_t textureSize() const { return textureSize_; }
    const std::vector<MBEGlyphDescriptor>& glyphDescriptors() const { return glyphDescriptors_; }
    const std::vector<std::uint8_t>& textureData() const { return textureData_; }

    // The builder's steps, in the order they are used.
    static Size estimatedGlyphSizeForFont(const PlatformFont& font);
    static double estimatedLineWidthForFont(const PlatformFont& font);
    static bool fontIsLikelyToFit(const PlatformFont& font, double size, Rect rect);
    static double pointSizeThatFitsForFont(const PlatformFont& font, Rect rect);
    GreyBitmap createAtlasForFont(const PlatformFont& font, int width, int height);
    static std::vector<float> createSignedDistanceField(const GreyBitmap& image);
    static std::vector<float> createResampledData(std::span<const float> values, int width,
                                                  int height, int scaleFactor);
    static std::vector<std::uint8_t> createQuantizedDistanceField(std::span<const float> values,
                                                                  float normalizationFactor);

private:
    MBEFontAtlas() = default;
    void createTextureData(int sheetSize);

    std::shared_ptr<const PlatformFont> parentFont_;
    std::string fontNotice_;
    double fontPointSize_ = 0;
    double spread_ = 0;
    std::size_t textureSize_ = 0;
    std::vector<MBEGlyphDescriptor> glyphDescriptors_;
    std::vector<std::uint8_t> textureData_;
};

}  // namespace trovix
