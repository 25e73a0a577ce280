// Font table, sheet loader and width measurement.
#include "text/fonts.h"

#include "images/colour_key.h"  // key_light_magenta
#include "images/image_file.h"  // load_checked_image
#include "platform/fatal.h"  // fatal_error

FontSheet font_table[MAX_FONTS];

namespace {

// Advance width of glyph `glyph`: offset of the leftmost pure blue pixel in
// the marker span above its cell; the full cell width when there is none,
// which is also what a span outside a short sheet gives: getpixel
// returns -1 there, never the blue.
int32_t measure_width(BITMAP *sheet, int glyph, int cell_width, int cell_height, int blue)
{
    int x0 = cell_width * (glyph % SHEET_GRID + 1);
    int y = cell_height + (glyph / SHEET_GRID) * (cell_height + 1);
    int j = 0;
    while (j < cell_width && getpixel(sheet, x0 + j, y) != blue)
        j++;
    return j;
}

}  // namespace

int load_font(int slot, const std::string &path, int cell_width, int cell_height)
{
    if (slot < 0 || slot >= MAX_FONTS)
        return 0;
    // A sheet is read as BMP whatever its name says.
    BITMAP *sheet = load_checked_image(path, IMAGE_BMP);
    if (!sheet)
        fatal_error(EXIT_IMAGE_UNREADABLE, "Cannot load the font sheet " + path +
                                           ".  Check and make sure that it is present and is a BMP image.");
    key_light_magenta(sheet);

    FontSheet &font = font_table[slot];
    if (font.sheet)
        destroy_bitmap(font.sheet);
    font.sheet = sheet;
    int blue = makecol(0, 0, 255);
    for (int g = 0; g < GLYPH_COUNT; g++)
        font.widths[g] = measure_width(sheet, g, cell_width, cell_height, blue);
    font.cell_height = cell_height;
    font.cell_width = cell_width;
    return 0;
}

int32_t text_width(int slot, const std::string &text)
{
    if (slot < 0 || slot >= MAX_FONTS)
        return 0;
    const FontSheet &font = font_table[slot];
    int32_t width = 0;
    // Bytes index as unsigned: byte 169 is glyph 169, never a negative index.
    for (unsigned char c : text)
        width += font.widths[c];
    return width;
}
