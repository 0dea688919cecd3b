/*
 * Opens a font file with FreeType, shares the face with a HarfBuzz shaper and answers metrics, ink
 * boxes, filled glyphs and shaped text at one size. Loading a glyph overwrites the face's single
 * glyph slot, so measuring ink, filling and shaping hold `mutex_` from the load until the result
 * is read. The metrics read only fixed fields of the face and take no lock. `withSize` guards its
 * kept fonts with a separate lock.
 */
#include "Platform/Fonts/PlatformFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

// Used for FreeType loads and for the shaper alike, so that outlines and advances are both
// unhinted and agree; embedded bitmaps are refused because the code measures and fills outlines.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr double kFixed = 64.0;  // 26.6 fixed point

}  // namespace

struct PlatformFont::Handles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;

    ~Handles() {
        // Freed in reverse order of creation: the shaper refers to the face, and closing the
        // library first would destroy the face under it.
        if (shaper) {
            hb_font_destroy(shaper);
        }
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }

    // Loads the glyph's unhinted outline at the face's size; false for a glyph without one.
    bool loadOutline(std::uint16_t glyph) const {
        if (glyph >= face->num_glyphs || FT_Load_Glyph(face, glyph, kLoadFlags) != 0) {
            return false;
        }
        return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0;
    }
};

std::shared_ptr<const PlatformFont> PlatformFont::named(const std::string& name, double pointSize) {
    const auto file = FontResolver::resolve(name);
    return file ? fromFile(name, *file, pointSize) : nullptr;
}

std::shared_ptr<const PlatformFont> PlatformFont::fromFile(const std::string& name,
                                                           const FontFile& fontFile,
                                                           double pointSize) {
    const FontFile* file = &fontFile;
    // Written as a negation so that NaN is refused too.
    if (!(pointSize > 0)) {
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    // Each step runs only if the ones before it worked; on failure the `Handles` destructor frees
    // whatever was opened. At 72 dpi a point is one pixel, and a width of 0 means the same as the
    // height: 12.5 points go in as 800.
    if (FT_Init_FreeType(&handles->library) != 0 ||
        FT_New_Face(handles->library, file->path.c_str(), file->faceIndex, &handles->face) != 0 ||
        !FT_IS_SCALABLE(handles->face) ||
        FT_Set_Char_Size(handles->face, 0, static_cast<FT_F26Dot6>(std::lround(pointSize * kFixed)),
                         72, 72) != 0) {
        return nullptr;
    }
    // The shaper takes its own reference to the face, so `Handles` still has to give up its own.
    handles->shaper = hb_ft_font_create_referenced(handles->face);
    hb_ft_font_set_load_flags(handles->shaper, kLoadFlags);
    return std::shared_ptr<const PlatformFont>(
        new PlatformFont(name, *file, pointSize, std::move(handles)));
}

PlatformFont::PlatformFont(std::string name, FontFile file, double pointSize,
                           std::unique_ptr<Handles> handles)
    : name_(std::move(name)),
      file_(std::move(file)),
      pointSize_(pointSize),
      handles_(std::move(handles)) {}

PlatformFont::~PlatformFont() = default;

std::shared_ptr<const PlatformFont> PlatformFont::withSize(double pointSize) const {
    constexpr std::size_t kKeptSizes = 4;
    std::lock_guard lock(sizesMutex_);
    // Sizes are compared exactly, and a hit does not move the entry, so with four kept the one
    // opened longest ago makes room. Holding the lock while opening keeps two threads from opening
    // the same size twice.
    for (const auto& font : recentSizes_) {
        if (font->pointSize() == pointSize) {
            return font;
        }
    }
    auto font = fromFile(name_, file_, pointSize);  // the same file, not a new look-up
    if (font) {
        if (recentSizes_.size() == kKeptSizes) {
            recentSizes_.erase(recentSizes_.begin());
        }
        recentSizes_.push_back(font);
    }
    return font;
}

unsigned PlatformFont::glyphCount() const {
    return static_cast<unsigned>(handles_->face->num_glyphs);
}

std::string PlatformFont::postScriptName() const {
    const char* name = FT_Get_Postscript_Name(handles_->face);
    return name != nullptr ? name : "";
}

double PlatformFont::ascent() const {
    const FT_Face face = handles_->face;
    // Worked out from design units, because FreeType's scaled metrics are rounded to whole pixels:
    // an ascender of 950 in 1000 units at 20 points gives 19.
    return face->ascender * pointSize_ / face->units_per_EM;
}

double PlatformFont::descent() const {
    const FT_Face face = handles_->face;
    return -face->descender * pointSize_ / face->units_per_EM;
}

double PlatformFont::leading() const {
    const FT_Face face = handles_->face;
    // `height` is the distance between baselines, so what exceeds ascender plus depth is the gap:
    // 1250 - (950 + 250) = 50 units. It can come out negative, which counts as no gap.
    const double gap = face->height - (face->ascender - face->descender);
    return std::max(0.0, gap) * pointSize_ / face->units_per_EM;
}

Rect PlatformFont::boundingRect(std::uint16_t glyph) const {
    std::lock_guard lock(mutex_);
    if (!handles_->loadOutline(glyph)) {
        return {};
    }
    FT_BBox box;
    FT_Outline_Get_BBox(&handles_->face->glyph->outline, &box);
    return {box.xMin / kFixed, box.yMin / kFixed, (box.xMax - box.xMin) / kFixed,
            (box.yMax - box.yMin) / kFixed};
}

Rect PlatformFont::fillFlipped(std::uint16_t glyph, Point origin, GreyBitmap& bitmap) const {
    std::lock_guard lock(mutex_);
    if (!handles_->loadOutline(glyph)) {
        return {};
    }
    FT_Outline& outline = handles_->face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_BBox(&outline, &box);
    // The box's upper edge becomes the smaller y: with the origin at (10, 20) and a box from (64,
    // -128) to (512, 640), the path starts at (11, 10) and is 7 wide and 12 high.
    const Rect path{origin.x + box.xMin / kFixed, origin.y - box.yMax / kFixed,
                    (box.xMax - box.xMin) / kFixed, (box.yMax - box.yMin) / kFixed};

    // Rasterise into a scratch bitmap over the whole pixels the path touches, then copy the
    // lit pixels. FreeType's bitmap rows go down from its top edge at y = rows.
    const int left = static_cast<int>(std::floor(path.minX()));
    const int top = static_cast<int>(std::floor(path.minY()));
    const int columns = static_cast<int>(std::ceil(path.maxX())) - left + 1;
    const int rows = static_cast<int>(std::ceil(path.maxY())) - top + 1;
    // One bit per pixel, rounded up to whole bytes: 8 columns take one byte, 9 take two.
    const int pitch = (columns + 7) / 8;
    std::vector<unsigned char> bits(static_cast<std::size_t>(pitch) * rows, 0);
    FT_Bitmap scratch{};
    scratch.rows = static_cast<unsigned>(rows);
    scratch.width = static_cast<unsigned>(columns);
    scratch.pitch = pitch;
    scratch.buffer = bits.data();
    scratch.pixel_mode = FT_PIXEL_MODE_MONO;
    scratch.num_grays = 2;
    const auto dx = static_cast<FT_Pos>(std::lround((origin.x - left) * kFixed));
    // Puts the baseline as far above the scratch bitmap's bottom edge as it lies above that edge
    // in the target. In the example, 13 rows from top 10 give 13 + 10 - 20 = 3 pixels, so the
    // outline's top at 10 lands on 13, the upper edge.
    const auto dy = static_cast<FT_Pos>(std::lround((rows + top - origin.y) * kFixed));
    FT_Outline_Translate(&outline, dx, dy);
    FT_Outline_Get_Bitmap(handles_->library, &outline, &scratch);

    for (int row = 0; row < rows; ++row) {
        const int y = top + row;
        if (y < 0 || y >= bitmap.height) {
            continue;
        }
        const unsigned char* line = bits.data() + static_cast<std::size_t>(row) * pitch;
        for (int column = 0; column < columns; ++column) {
            const int x = left + column;
            // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1. Unlit pixels
            // are left alone, so overlapping glyphs add up, and those outside `bitmap` are
            // dropped.
            if (x >= 0 && x < bitmap.width && (line[column >> 3] & (0x80 >> (column & 7)))) {
                bitmap.at(x, y) = 255;
            }
        }
    }
    return path;
}

std::vector<ShapedGlyph> PlatformFont::shape(std::string_view utf8) const {
    std::lock_guard lock(mutex_);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), 0,
                       static_cast<int>(utf8.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(handles_->shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> glyphs;
    glyphs.reserve(count);
    double penX = 0;
    double penY = 0;
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph glyph;
        // After shaping, `codepoint` holds the glyph number, no longer the character.
        glyph.glyph = static_cast<std::uint16_t>(infos[i].codepoint);
        glyph.missing = infos[i].codepoint == 0;
        glyph.position = {penX + positions[i].x_offset / kFixed,
                          penY + positions[i].y_offset / kFixed};
        glyph.advance = positions[i].x_advance / kFixed;
        glyph.cluster = infos[i].cluster;
        penX += positions[i].x_advance / kFixed;
        penY += positions[i].y_advance / kFixed;
        glyphs.push_back(glyph);
    }
    hb_buffer_destroy(buffer);
    return glyphs;
}

double PlatformFont::width(std::string_view utf8) const {
    double total = 0;
    // `shape` takes `mutex_`, which is not recursive, so it must not be held here. Trailing spaces
    // count towards the width.
    for (const ShapedGlyph& glyph : shape(utf8)) {
        total += glyph.advance;
    }
    return total;
}

}  // namespace trovix
