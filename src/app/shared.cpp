// Shared path constants, back buffer and translucent fill.
#include "app/shared.h"

// Holds the folder names that paths are joined from, and the bitmap fill_translucent blends into,
// null until start-up creates it.
const char *const system_dir = "system/";
const char *const buttons_dir = "images/buttons/";
const char *const mouse_dir = "images/mouse/";
const char *const text_dir = "text/";
const char *const tilesets_dir = "images/tilesets/";
const char *const version_text = PROGRAM_VERSION;

BITMAP *back_buffer = nullptr;

void fill_translucent(int left, int top, int right, int bottom, int colour)
{
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    rectfill(back_buffer, left, top, right, bottom, colour);
    // The drawing mode outlasts this call; without the reset, later shapes would blend too.
    solid_mode();
}
