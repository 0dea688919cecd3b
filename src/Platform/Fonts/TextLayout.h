#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Fonts/PlatformFont.h"
#include "Platform/Graphics/Geometry.h"

namespace trovix {

// A character the font has no glyph for is laid out under this number, which no font has
// (glyph numbers end at 65534), so a consumer indexing the font's glyphs never mistakes it
// for one of them.
constexpr std::uint16_t kSubstitutedGlyph = 0xFFFF;

// One glyph of a laid-out line, relative to the line's origin, y upwards.
struct TextFrameGlyph {
    std::uint16_t glyph = 0;
    Point position;
    Rect imageBounds;  // the ink; a zero-size box at `position` for a glyph without ink
};

struct TextRun {
    std::vector<TextFrameGlyph> glyphs;
};

struct TextLine {
    Point origin;  // the baseline's start, y upwards from the bottom of the frame's rectangle
    std::vector<TextRun> runs;
};

// Text laid out in a rectangle.
struct TextFrame {
    Rect path;
    std::vector<TextLine> lines;
};

// Lays text out in lines inside a rectangle: line feeds start new lines, lines wrap at the
// rectangle's width (after a space when there is one, else before the glyph that does not
// fit), the first baseline sits the font's ascent below the top, lines follow each other by
// the font's line height, and a line that would reach below the rectangle is not laid out.
class TextLayout {
public:
    static TextFrame layout(const PlatformFont& font, std::string_view text, Rect rect);
};

}  // namespace trovix
