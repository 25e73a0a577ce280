// Drawing text into back_buffer with the bitmap fonts: inline codes
// ("/w", "/n", "/p"), optional word wrap and a reveal count.
//
// State: none; each call stands alone.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <string>

// A wrap_x that never wraps.
constexpr int NO_WRAP = -1;
// A count that draws every character.
constexpr int ALL_CHARACTERS = -1;

// Draws `text` in font slot `font` from its top-left corner (x, y). Word wrap
// at the x coordinate `wrap_x` when it is above 0; only the first `count`
// characters (all when negative).
int draw_text(int font, int x, int y, const std::string &text, int wrap_x, int count);

// Draws `text` centred on x (whole-text width), no wrap.
int draw_text_centered(int font, int x, int y, const std::string &text, int count);
