/*
 * Makes a glyph atlas of distances to the glyph outlines, either from a font or from an archive.
 * The constructor draws the glyphs on a large grey sheet, turns it into signed distances, averages
 * those down to the texture size and packs them into bytes. The order matters, because drawing
 * also replaces the stored font and point size that the last step reads. encode writes the result
 * under string keys and initWithCoder reads the same keys back, so the two must change together. A
 * built atlas keeps its descriptors in glyph-number order, which lets them be indexed by glyph.
 */
#include "Render/MBEFontAtlas.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "Utils/KeyedArchive/KeyedArchiver.h"
#include "Utils/KeyedArchive/KeyedUnarchiver.h"

namespace trovix {
namespace {

// Typical glyphs for the average glyph width.
constexpr std::string_view kExemplarText =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The archive carries 32-bit floats; keep exactly what a 32-bit float holds.
double asFloat(double value) {
    // Applied both when writing and when reading, so a restored atlas archives to the same numbers
    // again; 0.1, for example, becomes about 0.1000000015 once and then stays there.
    return static_cast<double>(static_cast<float>(value));
}

// Returns a null atlas so that a failed check can report and leave in a single return statement.
std::shared_ptr<MBEFontAtlas> refuse(const char* reason) {
    std::cerr << "Encountered invalid persisted font (" << reason << "). Aborting..." << std::endl;
    return nullptr;
}

// Gives the value only if it holds a string, so a caller that tested for null may dereference
// as<std::string>() without a second check.
const KeyedValue* text(const KeyedObject& coder, const char* key) {
    const KeyedValue* value = coder.decodeObject(key);
    return value != nullptr && value->as<std::string>() != nullptr ? value : nullptr;
}

// The atlas's cells are indexed by the glyph numbers of the font it was built from; laid out
// with any other font (a machine where the name resolves elsewhere) they would show wrong
// glyphs. The font the name resolves to now is checked against the one recorded at build
// time; when they differ the recorded file is used if it is still there, and no font (no
// overlay text) otherwise. Archives without the record (older ones) are taken as they are.
std::shared_ptr<const PlatformFont> fontAtlasWasBuiltFrom(const KeyedObject& coder,
                                                          const std::string& name, double size,
                                                          std::string& notice) {
    auto resolved = PlatformFont::named(name, size);
    const KeyedValue* builtName = text(coder, "fontPostScriptName");
    const KeyedValue* builtFile = text(coder, "fontFile");
    const std::int64_t builtGlyphs = coder.decodeInteger("fontGlyphCount");
    if (builtName == nullptr || builtFile == nullptr) {
        return resolved;
    }
    // Both the PostScript name and the glyph count must agree; a font of the same name with more
    // or fewer glyphs could number them differently.
    const auto matches = [&](const PlatformFont& font) {
        return font.postScriptName() == *builtName->as<std::string>() &&
               static_cast<std::int64_t>(font.glyphCount()) == builtGlyphs;
    };
    if (resolved && matches(*resolved)) {
        return resolved;
    }
    // The recorded file goes through the same match as the resolved font, since its contents may
    // have changed after the atlas was built.
    auto recorded = PlatformFont::fromFile(name, FontFile{*builtFile->as<std::string>(), 0}, size);
    const bool usable = recorded && matches(*recorded);
    // The notice is written for each mismatch, also when the recorded file makes up for it.
    notice = "Font atlas was built from " + *builtName->as<std::string>() + " (" +
             *builtFile->as<std::string>() + ") but " + name + " resolves to " +
             (resolved ? resolved->postScriptName() + " (" + resolved->file().path.string() + ")"
                       : std::string("no font")) +
             (usable ? "; using the atlas's own font file"
                     : "; that file is gone, so the overlay shows no text");
    std::cerr << notice << std::endl;
    // A null font does not make the atlas fail to load; MBETextMesh then builds a mesh without
    // quads.
    return usable ? recorded : nullptr;
}

}  // namespace

MBEFontAtlas::MBEFontAtlas(std::shared_ptr<const PlatformFont> font, std::size_t textureSize,
                           int sheetSize)
    : parentFont_(std::move(font)), textureSize_(textureSize) {
    // The sheet must be a whole multiple of the texture side, as the reduction averages square
    // blocks: 4096 with 2048 gives blocks of 2, while 4096 with 3000 is refused.
    if (!parentFont_ || textureSize == 0 || sheetSize <= 0 ||
        textureSize > static_cast<std::size_t>(sheetSize) || sheetSize % textureSize != 0) {
        throw std::invalid_argument("an atlas needs a font and a texture size dividing the sheet");
    }
    fontPointSize_ = parentFont_->pointSize();
    // Taken from the font as passed in, before createTextureData puts the resized font into
    // parentFont_.
    spread_ = estimatedLineWidthForFont(*parentFont_) * 0.5;
    createTextureData(sheetSize);
}

// Divides the width of the 62 sample characters by their number and rounds up: a total of 700
// gives 11.29, so 12. The height is the full line height.
Size MBEFontAtlas::estimatedGlyphSizeForFont(const PlatformFont& font) {
    const double width = font.width(kExemplarText);
    const double height = font.lineHeight();
    return {std::ceil(width / static_cast<double>(kExemplarText.size())), std::ceil(height)};
}

// The width of "!" serves as the measure of a stroke. It sets the gap between glyphs on the sheet,
// and half of it is the distance at which the stored values saturate. Narrowing to float before
// rounding up keeps a tiny excess such as 5.0000000001 from becoming 6.
double MBEFontAtlas::estimatedLineWidthForFont(const PlatformFont& font) {
    return std::ceil(static_cast<float>(font.width("!")));
}

// Compares areas only and lays nothing out: each glyph counts as an average cell widened by one
// line width both ways. With line width 6, a 12 by 24 cell and 1000 glyphs that is 18 × 30 × 1000
// = 540000, well below the 16777216 of a 4096 sheet. A size the font can't be made in counts as
// not fitting, which also ends the search upwards.
bool MBEFontAtlas::fontIsLikelyToFit(const PlatformFont& font, double size, Rect rect) {
    const auto sized = font.withSize(size);
    if (!sized) {
        return false;
    }
    const auto lineWidth = static_cast<float>(estimatedLineWidthForFont(*sized));
    const Size glyph = estimatedGlyphSizeForFont(*sized);
    const auto glyphCount = static_cast<float>(sized->glyphCount());
    const float needed = (lineWidth + static_cast<float>(glyph.width)) *
                         (lineWidth + static_cast<float>(glyph.height)) * glyphCount;
    return needed < static_cast<float>(rect.width) * static_cast<float>(rect.height);
}

// Climbs in steps of one point to the first size that does not fit, then steps back to one that
// does. If 72 is the largest that fits, a start at 32 goes up to 73 and returns 72, and a start at
// 100 only walks down.
double MBEFontAtlas::pointSizeThatFitsForFont(const PlatformFont& font, Rect rect) {
    double size = font.pointSize();
    while (fontIsLikelyToFit(font, size, rect)) {
        size += 1;
    }
    // Stops at one point: a font too large for the sheet at any size is drawn clipped
    // rather than looping forever.
    while (size > 1 && !fontIsLikelyToFit(font, size, rect)) {
        size -= 1;
    }
    return size;
}

GreyBitmap MBEFontAtlas::createAtlasForFont(const PlatformFont& font, int width, int height) {
    GreyBitmap sheet(width, height);
    const double size = pointSizeThatFitsForFont(font, {0, 0, double(width), double(height)});
    auto sized = font.withSize(size);
    if (!sized) {
        // The blank sheet is returned with the font, point size and descriptors left as they were.
        return sheet;
    }
    fontPointSize_ = size;
    // When called from createTextureData, the font parameter refers to the object parentFont_ held
    // until now, and this assignment may release it. From here on only sized may be used.
    parentFont_ = sized;
    const unsigned glyphCount = sized->glyphCount();
    const double margin = estimatedLineWidthForFont(*sized);

    glyphDescriptors_.clear();
    glyphDescriptors_.reserve(glyphCount);
    const double descent = sized->descent();
    Point origin{0, sized->ascent()};
    // Tracks the largest origin.y + maxY in the current row; -1 marks a row with no glyph yet.
    double lineBottom = -1;
    for (unsigned g = 0; g < glyphCount; ++g) {
        const auto glyph = static_cast<std::uint16_t>(g);
        const Rect bounds = sized->boundingRect(glyph);
        // Starts a new row when the glyph and its margin would pass the right edge. The new
        // baseline lies below the old one by the row's largest maxY, the margin and the descent:
        // from 40 with 30, 6 and 10 it moves to 86.
        if (origin.x + bounds.maxX() + margin > width) {
            origin.x = 0;
            origin.y = lineBottom + margin + descent;
            lineBottom = -1;
        }
        if (origin.y + bounds.maxY() > lineBottom) {
            lineBottom = origin.y + bounds.maxY();
        }
        // Subtracting bounds.x puts the left edge of the ink, not the glyph's origin, at the pen
        // plus half a margin. The pen later moves on by ink width plus margin, so the font's own
        // advances play no part.
        const Point glyphOrigin{origin.x - bounds.x + margin * 0.5, origin.y + margin * 0.5};
        const Rect path = sized->fillFlipped(glyph, glyphOrigin, sheet);
        MBEGlyphDescriptor descriptor;
        descriptor.glyphIndex = glyph;
        // Dividing by the sheet size keeps the cell valid after the reduction: x = 1024 on a 4096
        // sheet is 0.25, which is texel 512 in a 2048 texture.
        descriptor.topLeftTexCoord = {path.x / width, path.y / height};
        descriptor.bottomRightTexCoord = {path.maxX() / width, path.maxY() / height};
        // Glyphs without ink get an entry too, or every later glyph number would point at the
        // wrong cell.
        glyphDescriptors_.push_back(descriptor);
        origin.x += bounds.width + margin;
    }
    return sheet;
}

// Returns each pixel's distance to the nearest outline pixel, in sheet pixels, positive inside
// glyphs and negative outside. Outline pixels are seeded with zero, then two opposite sweeps pass
// the nearest one along from neighbour to neighbour.
std::vector<float> MBEFontAtlas::createSignedDistanceField(const GreyBitmap& image) {
    const int width = image.width;
    const int height = image.height;
    if (width <= 0 || height <= 0 || image.pixels.empty()) {
        return {};
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // No real distance in the image exceeds the diagonal, so it stands for "no outline pixel found
    // yet".
    const auto diagonal =
        static_cast<float>(std::sqrt(double(width) * width + double(height) * height));
    std::vector<float> distance(count, diagonal);
    // The nearest boundary pixel of every pixel, x and y packed into one word.
    std::vector<std::uint32_t> nearest(count, 0);
    const std::uint8_t* pixels = image.pixels.data();
    auto inside = [pixels](std::size_t index) { return pixels[index] > 127; };
    // Each coordinate gets 16 bits, so this holds for sides of up to 65536 pixels.
    auto pack = [](int x, int y) {
        return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 16);
    };

    // The outermost pixels are left out because the test reads all four neighbours. Pixels on both
    // sides of an edge differ from a neighbour, so both get distance zero.
    for (int y = 1; y <= height - 2; ++y) {
        for (int x = 1; x <= width - 2; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * width + x;
            const bool in = inside(index);
            if (inside(index - 1) != in || inside(index + 1) != in || inside(index - width) != in ||
                inside(index + width) != in) {
                distance[index] = 0;
                nearest[index] = pack(x, y);
            }
        }
    }

    constexpr float kDiagonalStep = 1.41421356f;
    float* d = distance.data();
    std::uint32_t* n = nearest.data();
    // One neighbour test: take over the neighbour's nearest boundary pixel when going through
    // it looks shorter, then measure the real distance to that pixel.
    auto relax = [d, n](std::size_t index, std::size_t neighbour, float step, int x, int y) {
        // The step only decides whether to switch; the stored distance is measured afresh, so step
        // errors don't add up. For pixel (11, 11) and a neighbour at (10, 10) whose outline pixel
        // is (7, 10), the test uses 3 + 1.414, but √(4² + 1²) ≈ 4.123 is stored.
        if (d[neighbour] + step < d[index]) {
            const std::uint32_t point = n[neighbour];
            n[index] = point;
            const float dx = static_cast<float>(x - static_cast<int>(point & 0xffff));
            const float dy = static_cast<float>(y - static_cast<int>(point >> 16));
            d[index] = std::sqrt(dx * dx + dy * dy);
        }
    };
    const std::size_t stride = static_cast<std::size_t>(width);
    // Runs from the top left and reads only the row above and the pixel to the left, which this
    // sweep has already passed.
    for (int y = 1; y <= height - 3; ++y) {
        for (int x = 1; x <= width - 3; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * stride + x;
            relax(index, index - stride - 1, kDiagonalStep, x, y);
            relax(index, index - stride, 1.0f, x, y);
            relax(index, index - stride + 1, kDiagonalStep, x, y);
            relax(index, index - 1, 1.0f, x, y);
        }
    }
    // The mirror sweep, from the bottom right, brings in outline pixels that lie to the right or
    // below. Its direction matters as much as the first one's.
    for (int y = height - 2; y >= 1; --y) {
        for (int x = width - 2; x >= 1; --x) {
            const std::size_t index = static_cast<std::size_t>(y) * stride + x;
            relax(index, index + 1, 1.0f, x, y);
            relax(index, index + stride - 1, kDiagonalStep, x, y);
            relax(index, index + stride, 1.0f, x, y);
            relax(index, index + stride + 1, kDiagonalStep, x, y);
        }
    }
    // The sign comes last because the sweeps compare plain distances and negative ones would win
    // every test.
    for (std::size_t index = 0; index < count; ++index) {
        if (!inside(index)) {
            distance[index] = -distance[index];
        }
    }
    return distance;
}

// Averages blocks of scaleFactor × scaleFactor values into one; with factor 2 each output is the
// mean of four. The results are still distances in sheet pixels, not in texels of the smaller
// texture. Unusable sizes or too few values give an empty result.
std::vector<float> MBEFontAtlas::createResampledData(std::span<const float> values, int width,
                                                     int height, int scaleFactor) {
    if (scaleFactor <= 0 || width <= 0 || height <= 0 ||
        values.size() < static_cast<std::size_t>(width) * height) {
        return {};
    }
    const int outWidth = width / scaleFactor;
    const int outHeight = height / scaleFactor;
    const float blockArea = static_cast<float>(scaleFactor * scaleFactor);
    std::vector<float> resampled(static_cast<std::size_t>(outWidth) * outHeight, 0.0f);
    for (int y = 0; y < outHeight; ++y) {
        float* row = resampled.data() + static_cast<std::size_t>(y) * outWidth;
        for (int dy = 0; dy < scaleFactor; ++dy) {
            const float* source =
                values.data() + static_cast<std::size_t>(y * scaleFactor + dy) * width;
            for (int x = 0; x < outWidth; ++x) {
                float sum = 0;
                for (int dx = 0; dx < scaleFactor; ++dx) {
                    sum += source[x * scaleFactor + dx];
                }
                row[x] += sum;
            }
        }
        for (int x = 0; x < outWidth; ++x) {
            row[x] /= blockArea;
        }
    }
    return resampled;
}

std::vector<std::uint8_t> MBEFontAtlas::createQuantizedDistanceField(std::span<const float> values,
                                                                     float normalizationFactor) {
    std::vector<std::uint8_t> bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Maps -normalizationFactor to 0 and +normalizationFactor to 255, cutting off fractions.
        // With a factor of 3, a distance of 1.5 gives 191 and a distance of 0 gives 127. The
        // factor must be greater than zero, as it is both the clamp range and the divisor.
        const float clamped = std::clamp(values[i], -normalizationFactor, normalizationFactor);
        const float scaled = (clamped / normalizationFactor + 1.0f) * 0.5f * 255.0f;
        bytes[i] = static_cast<std::uint8_t>(scaled);
    }
    return bytes;
}

void MBEFontAtlas::createTextureData(int sheetSize) {
    const GreyBitmap sheet = createAtlasForFont(*parentFont_, sheetSize, sheetSize);
    const std::vector<float> field = createSignedDistanceField(sheet);
    const int factor = sheetSize / static_cast<int>(textureSize_);
    const std::vector<float> resampled = createResampledData(field, sheetSize, sheetSize, factor);
    // parentFont_ is by now the font createAtlasForFont fitted to the sheet, so this measure is in
    // the same sheet pixels as the distances.
    const auto normalization = static_cast<float>(estimatedLineWidthForFont(*parentFont_) * 0.5);
    textureData_ = createQuantizedDistanceField(resampled, normalization);
}

std::shared_ptr<MBEFontAtlas> MBEFontAtlas::initWithCoder(const KeyedObject& coder) {
    const KeyedValue* nameValue = coder.decodeObject("fontName");
    const std::string* name = nameValue ? nameValue->as<std::string>() : nullptr;
    const double size = asFloat(coder.decodeDouble("fontSize"));
    const double spread = asFloat(coder.decodeDouble("spread"));
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!name || name->empty() || !(size > 0)) {
        return refuse("invalid font name or size");
    }
    // The default constructor is private, which std::make_shared could not reach.
    std::shared_ptr<MBEFontAtlas> atlas(new MBEFontAtlas());
    atlas->parentFont_ = fontAtlasWasBuiltFrom(coder, *name, size, atlas->fontNotice_);
    atlas->fontPointSize_ = size;
    atlas->spread_ = spread;

    const KeyedValue* descriptorsValue = coder.decodeObject("glyphDescriptors");
    const KeyedValue::Array* descriptors =
        descriptorsValue ? descriptorsValue->as<KeyedValue::Array>() : nullptr;
    if (!descriptors) {
        return refuse("no glyph metrics");
    }
    atlas->glyphDescriptors_.reserve(descriptors->size());
    for (const KeyedValue& entry : *descriptors) {
        MBEGlyphDescriptor descriptor;
        // An entry that isn't a glyph object still takes its place, with an empty cell, so the
        // entries after it keep their positions.
        descriptor.glyphIndex = static_cast<std::uint16_t>(atlas->glyphDescriptors_.size());
        if (const KeyedObject* glyph = entry.object(kGlyphClassName)) {
            descriptor.glyphIndex = static_cast<std::uint16_t>(glyph->decodeInteger("glyphIndex"));
            descriptor.topLeftTexCoord = {asFloat(glyph->decodeDouble("leftTexCoord")),
                                          asFloat(glyph->decodeDouble("topTexCoord"))};
            descriptor.bottomRightTexCoord = {asFloat(glyph->decodeDouble("rightTexCoord")),
                                              asFloat(glyph->decodeDouble("bottomTexCoord"))};
        }
        atlas->glyphDescriptors_.push_back(descriptor);
    }

    const std::int64_t width = coder.decodeInteger("textureWidth");
    const std::int64_t height = coder.decodeInteger("textureHeight");
    if (width != height) {
        return refuse("non-square textures aren't supported");
    }
    // A negative side becomes 0, which the check on the data size below then refuses.
    atlas->textureSize_ = static_cast<std::size_t>(std::max<std::int64_t>(width, 0));

    const KeyedValue* dataValue = coder.decodeObject("textureData");
    const KeyedValue::Data* data = dataValue ? dataValue->as<KeyedValue::Data>() : nullptr;
    // The texture is copied as textureSize² bytes, so a shorter buffer counts as missing too.
    if (!data || data->empty() || data->size() != atlas->textureSize_ * atlas->textureSize_) {
        return refuse("texture data is empty");
    }
    atlas->textureData_ = *data;
    return atlas;
}

// Without a font the name is written empty, and initWithCoder refuses such an archive.
KeyedValue::Object MBEFontAtlas::encode() const {
    KeyedValue::Array descriptors;
    descriptors.reserve(glyphDescriptors_.size());
    for (const MBEGlyphDescriptor& glyph : glyphDescriptors_) {
        descriptors.emplace_back(std::make_shared<const KeyedObject>(
            std::vector<std::string>{kGlyphClassName, "NSObject"},
            KeyedValue::Dictionary{
                {"glyphIndex", KeyedValue(static_cast<std::int64_t>(glyph.glyphIndex))},
                {"leftTexCoord", KeyedValue(asFloat(glyph.topLeftTexCoord.x))},
                {"topTexCoord", KeyedValue(asFloat(glyph.topLeftTexCoord.y))},
                {"rightTexCoord", KeyedValue(asFloat(glyph.bottomRightTexCoord.x))},
                {"bottomTexCoord", KeyedValue(asFloat(glyph.bottomRightTexCoord.y))}}));
    }
    const auto side = static_cast<std::int64_t>(textureSize_);
    return std::make_shared<const KeyedObject>(
        std::vector<std::string>{kClassName, "NSObject"},
        KeyedValue::Dictionary{
            {"fontName", KeyedValue(parentFont_ ? parentFont_->name() : std::string())},
            {"fontSize", KeyedValue(asFloat(fontPointSize_))},
            {"spread", KeyedValue(asFloat(spread_))},
            {"textureData", KeyedValue(textureData_)},
            {"textureWidth", KeyedValue(side)},
            {"textureHeight", KeyedValue(side)},
            {"glyphDescriptors", KeyedValue(std::move(descriptors))},
            // Which font the cells belong to, checked when the atlas is loaded.
            {"fontPostScriptName",
             KeyedValue(parentFont_ ? parentFont_->postScriptName() : std::string())},
            {"fontFile",
             KeyedValue(parentFont_ ? parentFont_->file().path.string() : std::string())},
            {"fontGlyphCount",
             KeyedValue(static_cast<std::int64_t>(parentFont_ ? parentFont_->glyphCount() : 0))}});
}

// A missing root object and a root of another class are treated alike: one line on stderr and a
// null result.
std::shared_ptr<MBEFontAtlas> MBEFontAtlas::load(std::span<const std::uint8_t> archive) {
    const auto root = KeyedUnarchiver::decodeTopObject(archive, "root");
    const KeyedObject* object = root ? root->object(kClassName) : nullptr;
    if (!object) {
        std::cerr << "Encountered an archive without a font atlas" << std::endl;
        return nullptr;
    }
    return initWithCoder(*object);
}

std::vector<std::uint8_t> MBEFontAtlas::archive() const {
    // The key must be the one load asks for.
    return KeyedArchiver::archive({{"root", KeyedValue(encode())}});
}

}  // namespace trovix
