// The font table: bitmap font sheets in numbered slots, each with the
// advance width of its 256 glyphs measured once from the sheet's blue
// width markers.
//
// State: font_table, MAX_FONTS slots, empty until load_font fills them;
// loaded sheets stay until exit. Slot 1 is the 8 x 8 font, slot 2 the 16 x 16.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>

// Font slots in font_table; the program fills 1 and 2.
constexpr int MAX_FONTS = 10;
// Glyphs in a sheet: one per byte value, Latin-1.
constexpr int GLYPH_COUNT = 256;
constexpr int SHEET_GRID = 16;  // glyph cells across and down a sheet

// The two slots start-up fills.
constexpr int SMALL_FONT = 1;  // 8 x 8 cells, system/images/fonts/standard.bmp
constexpr int LARGE_FONT = 2;  // 16 x 16 cells, system/images/fonts/lat16w.bmp

// One loaded font: its sheet and the measures taken from it.
struct FontSheet {
    BITMAP *sheet;               // loaded sheet in the display's format; null while empty
    int32_t cell_height;         // pixels; also the line height
    int32_t widths[GLYPH_COUNT]; // advance per glyph, pixels, by unsigned byte
    int32_t cell_width;          // pixels
};

extern FontSheet font_table[MAX_FONTS];  // by slot; filled by load_font

// Loads the BMP sheet at `path` into `slot` and measures its widths. A sheet
// that cannot be read is fatal (EXIT_IMAGE_UNREADABLE).
int load_font(int slot, const std::string &path, int cell_width, int cell_height);

// Sum of the glyph widths of every byte of `text`; codes are not interpreted.
int32_t text_width(int slot, const std::string &text);
