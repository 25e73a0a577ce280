// Shared path constants, back buffer, colour key helper and fatal exit.
#include "app/shared.h"

#include <stdio_ext.h>  // __fpending

#include <cstdio>
#include <cstdlib>

#include "app/image_file.h"
#include "app/platform.h"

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

void ensure_library_started()
{
    if (!system_driver)
        start_library();
}

void fatal_error(int status, const std::string &message)
{
    // The full-screen window holds the keyboard and pointer grabbed and
    // covers the box, which could then never be answered.
    if (gfx_driver && !gfx_driver->windowed)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    // Whatever is pending goes out first, so that a leftover below is the
    // library's own.
    fflush(stdout);
    // Never used as a format: paths may hold '%'.
    allegro_message("%s", message.c_str());
    // Where it shows no box (no display, or the box closed other than by
    // OK) the library prints the message to standard output with no line
    // end.
    if (__fpending(stdout) > 0)
        fputc('\n', stdout);
    // A signal that came while the box was up ends the run as that signal.
    end_if_signalled();
    exit(status);
}

BITMAP *load_required_image(const std::string &path)
{
    // Picked by extension as load_bitmap would; any other name is no image.
    ImageFormat format;
    BITMAP *image = image_format_for_path(path, &format) ? load_checked_image(path, format) : nullptr;
    if (!image)
        fatal_error(EXIT_IMAGE_FAILED, "Cannot load the image " + path +
                                           ".  Check and make sure that it is present and readable.");
    return image;
}
