/*
 * Turns one character of a font into a grey map by way of FreeType. The handle from openFont owns
 * a library and one face until closeFont releases them. renderGlyph has the outline loaded
 * unscaled into the face's glyph slot, moves its points in place so that the ink fills the wanted
 * rectangle, then rasterises the result into the caller's vector.
 */
#include "raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <cmath>

namespace vd::fontgen {

struct FontFile {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

FontFile* openFont(const std::string& path, std::string& error) {
    auto* font = new FontFile;
    if (FT_Init_FreeType(&font->library) != 0) {
        error = "cannot initialise FreeType";
        delete font;
        return nullptr;
    }
    if (FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0) {
        error = "cannot open font " + path;
        // Deleting the struct does not release the library it points to, so that has to happen
        // first.
        FT_Done_FreeType(font->library);
        delete font;
        return nullptr;
    }
    return font;
}

void closeFont(FontFile* font) {
    if (font == nullptr) return;
    // The face goes before its library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    delete font;
}

namespace {

// Loads the unscaled, unhinted outline: coordinates in font units, y up.
bool loadOutline(FontFile* font, std::uint32_t codePoint) {
    FT_UInt index = FT_Get_Char_Index(font->face, codePoint);
    // Index 0 is the font's missing-glyph shape, so it counts as not found.
    if (index == 0) return false;
    if (FT_Load_Glyph(font->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    return font->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

}  // namespace

bool renderGlyph(FontFile* font, std::uint32_t codePoint, const InkRect& rect,
                 int width, int height, std::vector<std::uint8_t>& grey, std::string& error) {
    if (!loadOutline(font, codePoint)) {
        error = "the font has no outline for U+" + std::to_string(codePoint);
        return false;
    }
    FT_Outline& outline = font->face->glyph->outline;
    FT_BBox b;
    // This box follows the curves themselves; control points lying off the curve do not widen it.
    FT_Outline_Get_BBox(&outline, &b);
    // Map the ink box onto the rectangle. The rasteriser's origin is the bitmap's bottom-left
    // corner with y up, in 1/64 pixel.
    const double sx = (rect.right - rect.left) / double(b.xMax - b.xMin);
    const double sy = (rect.bottom - rect.top) / double(b.yMax - b.yMin);
    for (int i = 0; i < outline.n_points; ++i) {
        FT_Vector& p = outline.points[i];
        const double x = double(p.x - b.xMin) * sx + rect.left;
        // The rectangle measures down from the top, the outline up from the bottom. With height 20
        // and rect.bottom 18 the lowest ink lands at y = 2.
        const double y = double(p.y - b.yMin) * sy + (double(height) - rect.bottom);
        p.x = FT_Pos(std::lround(x * 64.0));
        p.y = FT_Pos(std::lround(y * 64.0));
    }
    grey.assign(std::size_t(width) * std::size_t(height), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    // A positive pitch makes the first row in the buffer the top one.
    bitmap.pitch = width;
    bitmap.buffer = grey.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(font->library, &outline, &bitmap) != 0) {
        error = "FreeType could not rasterise U+" + std::to_string(codePoint);
        return false;
    }
    return true;
}

}  // namespace vd::fontgen
