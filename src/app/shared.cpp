// Shared path constants, back buffer, colour key and translucent fill.
#include "app/shared.h"

// Holds the data folder names and the shared off-screen bitmap, and recolours pixels: an exact
// colour swap, which the magenta keying uses, and a blended rectangle.
const char *const system_dir = "system/";
const char *const buttons_dir = "images/buttons/";
const char *const mouse_dir = "images/mouse/";
const char *const text_dir = "text/";
const char *const tilesets_dir = "images/tilesets/";
const char *const version_text = PROGRAM_VERSION;

BITMAP *back_buffer = nullptr;

int replace_color(BITMAP *bitmap, int from, int to)
{
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            if (getpixel(bitmap, x, y) == from)
                putpixel(bitmap, x, y, to);
    return 0;
}

int key_light_magenta(BITMAP *image)
{
    // makecol packs for the current colour depth, so the image must already be in that depth to
    // match.
    return replace_color(image, makecol(255, 128, 255), makecol(255, 0, 255));
}

void fill_translucent(int left, int top, int right, int bottom, int colour)
{
    // The last blender set decides the mix; solid_mode afterwards keeps later drawing opaque.
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    rectfill(back_buffer, left, top, right, bottom, colour);
    solid_mode();
}
