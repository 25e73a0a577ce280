// The colour key's replacements.
#include "images/colour_key.h"

int replace_color(BITMAP *bitmap, int from, int to)
{
    // Only exact matches change; at 24 bits a pixel of (255, 129, 255) stays.
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            if (getpixel(bitmap, x, y) == from)
                putpixel(bitmap, x, y, to);
    return 0;
}

int key_light_magenta(BITMAP *image)
{
    // Both values follow the current colour depth, so the image must have that depth too.
    return replace_color(image, light_magenta(), mask_colour());
}
