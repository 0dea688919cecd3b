#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Fonts/FontResolver.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/GreyBitmap.h"

namespace trovix {

// One glyph of shaped text: its number in the font, where its origin sits relative to the
// start of the text (y upwards) and how far it moves the pen. `missing` marks a character the
// font has no glyph for (HarfBuzz answers with glyph 0 for those).
struct ShapedGlyph {
    std::uint16_t glyph = 0;
    bool missing = false;
    Point position;
    double advance = 0;
    std::size_t cluster = 0;  // byte offset of the character in the UTF-8 text
};

// A scalable font at one point size, one point being one pixel: FreeType for outlines and
// metrics, HarfBuzz for shaping. Hinting is off, so every quantity scales with the size.
// Safe to use from several threads (calls are serialised).
class PlatformFont {
public:
    // nullptr when no font file can be found or opened.
    static std::shared_ptr<const PlatformFont> named(const std::string& name, double pointSize);
    // A given font file, known by `name`; nullptr when it cannot be opened.
    static std::shared_ptr<const PlatformFont> fromFile(const std::string& name,
                                                        const FontFile& file, double pointSize);
    // The same font at another size. The last few sizes asked for are kept, so that a text
    // laid out again at the same size (the overlay, once a second) opens no font file.
    std::shared_ptr<const PlatformFont> withSize(double pointSize) const;

    ~PlatformFont();
    PlatformFont(const PlatformFont&) = delete;
    PlatformFont& operator=(const PlatformFont&) = delete;

    // The name the font was asked for by (the PostScript name of the font it stands for).
    const std::string& name() const { return name_; }
    const FontFile& file() const { return file_; }
    double pointSize() const { return pointSize_; }
    unsigned glyphCount() const;
    // The PostScript name inside the font file ("NimbusSans-Regular"); empty when it has none.
    std::string postScriptName() const;
    double ascent() const;
    double descent() const;  // positive, below the baseline
    double leading() const;
    double lineHeight() const { return ascent() + descent() + leading(); }

    // The glyph's ink box relative to its origin, y upwards; zero for a glyph without ink.
    Rect boundingRect(std::uint16_t glyph) const;
    // Fills the glyph's outline into `bitmap` (255, no antialiasing: a pixel is on when its
    // centre is inside), flipped so that y grows downwards and with the glyph origin at
    // `origin`. Returns the filled path's bounding box in bitmap coordinates; zero when the
    // glyph has no ink.
    Rect fillFlipped(std::uint16_t glyph, Point origin, GreyBitmap& bitmap) const;

    std::vector<ShapedGlyph> shape(std::string_view utf8) const;
    // The typographic width of the shaped text.
    double width(std::string_view utf8) const;

private:
    struct Handles;
    PlatformFont(std::string name, FontFile file, double pointSize, std::unique_ptr<Handles>);

    std::string name_;
    FontFile file_;
    double pointSize_;
    std::unique_ptr<Handles> handles_;
    mutable std::mutex mutex_;
    mutable std::mutex sizesMutex_;
    mutable std::vector<std::shared_ptr<const PlatformFont>> recentSizes_;  // newest last
};

}  // namespace trovix
