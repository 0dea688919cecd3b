/*
 * Splits text at newlines, shapes each paragraph whole, cuts the shaped glyphs into lines and
 * stacks the lines downwards until one no longer fits. Line origins are measured from the
 * rectangle's lower left corner with y upwards, and glyph positions from the start of their line.
 */
#include "Platform/Fonts/TextLayout.h"

namespace trovix {
namespace {

// Empty paragraphs are kept: "a\n\nb" gives three, and empty text gives one. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> paragraphsOf(std::string_view text) {
    std::vector<std::string_view> paragraphs;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') {
            paragraph.remove_suffix(1);
        }
        paragraphs.push_back(paragraph);
        if (end == std::string_view::npos) {
            return paragraphs;
        }
        start = end + 1;
    }
}

// Splits one shaped paragraph into lines no wider than `width`.
std::vector<std::vector<ShapedGlyph>> wrap(std::string_view paragraph,
                                           const std::vector<ShapedGlyph>& glyphs, double width) {
    std::vector<std::vector<ShapedGlyph>> lines;
    std::size_t lineStart = 0;
    // The second condition gives an empty paragraph one empty line, so that blank lines take up
    // height.
    while (lineStart < glyphs.size() || lines.empty()) {
        const double startX = lineStart < glyphs.size() ? glyphs[lineStart].position.x : 0;
        std::size_t end = lineStart;
        std::size_t lastBreak = 0;  // one past a space in this line, 0 when none
        while (end < glyphs.size()) {
            const ShapedGlyph& glyph = glyphs[end];
            const bool isSpace =
                glyph.cluster < paragraph.size() && paragraph[glyph.cluster] == ' ';
            // A space never starts a new line but may hang over the edge, and the first glyph is
            // taken however wide it is, so each pass moves forward.
            if (!isSpace && end > lineStart && glyph.position.x + glyph.advance - startX > width) {
                break;
            }
            ++end;
            if (isSpace) {
                lastBreak = end;
            }
        }
        // Goes back to just after the last space, or cuts inside the word when there is none. With
        // "aa bb", advances of 10 and a width of 45, the last b would end at 50, so the line is
        // "aa " and the next starts at the first b.
        if (end < glyphs.size() && lastBreak > lineStart) {
            end = lastBreak;
        }
        std::vector<ShapedGlyph> line(glyphs.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                      glyphs.begin() + static_cast<std::ptrdiff_t>(end));
        for (ShapedGlyph& glyph : line) {
            glyph.position.x -= startX;
        }
        lines.push_back(std::move(line));
        lineStart = end;
        if (glyphs.empty()) {
            break;
        }
    }
    return lines;
}

}  // namespace

TextFrame TextLayout::layout(const PlatformFont& font, std::string_view text, Rect rect) {
    TextFrame frame;
    frame.path = rect;
    const double ascent = font.ascent();
    const double descent = font.descent();
    const double lineHeight = font.lineHeight();
    std::size_t lineNumber = 0;
    for (std::string_view paragraph : paragraphsOf(text)) {
        for (const auto& shapedLine : wrap(paragraph, font.shape(paragraph), rect.width)) {
            const double top = static_cast<double>(lineNumber) * lineHeight;
            // The last line needs no room for its leading. With ascent 15, descent 5 and leading
            // 2, a height of 42 holds two lines, with origins at 27 and 5; the rest of the text is
            // dropped.
            if (top + ascent + descent > rect.height) {
                return frame;
            }
            TextLine line;
            line.origin = {0, rect.height - top - ascent};
            TextRun run;
            for (const ShapedGlyph& shaped : shapedLine) {
                TextFrameGlyph glyph;
                glyph.glyph = shaped.missing ? kSubstitutedGlyph : shaped.glyph;
                glyph.position = shaped.position;
                // A missing glyph gets no ink box but keeps its place, since later positions
                // already include its advance.
                const Rect ink = shaped.missing ? Rect{} : font.boundingRect(shaped.glyph);
                glyph.imageBounds = ink.isEmpty()
                                        ? Rect{shaped.position.x, shaped.position.y, 0, 0}
                                        : Rect{shaped.position.x + ink.x, shaped.position.y + ink.y,
                                               ink.width, ink.height};
                run.glyphs.push_back(glyph);
            }
            line.runs.push_back(std::move(run));
            frame.lines.push_back(std::move(line));
            ++lineNumber;
        }
    }
    return frame;
}

}  // namespace trovix
