// The one colour key every picture follows, whatever its file: pure
// magenta is the mask colour the library leaves out when it draws masked,
// light magenta stands for it in font sheets and tilesets, and an alpha of
// 0 turns a pixel into the mask colour unless the picture's alpha channel
// is unused. Colours are makecol() values of the current depth, so set the
// depth before asking for them.
//
// State: none.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <allegro.h>

#include <cstdint>

// Pure magenta (255, 0, 255), the mask colour.
inline int mask_colour() { return makecol(255, 0, 255); }
// Light magenta (255, 128, 255), which key_light_magenta makes the mask colour.
inline int light_magenta() { return makecol(255, 128, 255); }

// Replaces every pixel equal to `from` with `to`, row by row.
int replace_color(BITMAP *bitmap, int from, int to);

// Turns the light magenta that font sheets and tilesets may use into the
// mask colour.
int key_light_magenta(BITMAP *image);

// An alpha channel that is all zeros is unused: a writer with nothing to
// make see-through may leave it so (the library's save_png writes 32-bit
// bitmaps that way), and such a picture keeps its colours. `alpha_at(x, y)`
// is the alpha of the pixel at (x, y), 0 for none.
template <typename AlphaAt>
bool alpha_channel_used(int width, int height, AlphaAt alpha_at)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (alpha_at(x, y) != 0)
                return true;
    return false;
}

// A decoded pixel under the key: where the alpha channel is used, alpha 0
// is the mask colour; any other alpha is drawn opaque, the mask being all
// or nothing.
inline int keyed_colour(bool alpha_used, uint32_t alpha, int red, int green, int blue)
{
    return alpha_used && alpha == 0 ? mask_colour() : makecol(red, green, blue);
}
