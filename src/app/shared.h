// What the floors above share: the folder constants that data paths are
// built from, the back buffer every screen draws into, the mouse buttons
// and the translucent fill; and, from the images below, the colour key.
//
// State: back_buffer, created once at start-up and kept until exit.
#pragma once

#include <allegro.h>

#include "images/colour_key.h"  // replace_color, key_light_magenta, for the floors above

// Paths are plain concatenations, system_dir first, relative to the working
// directory, with forward slashes.
extern const char *const system_dir;    // "system/"
extern const char *const buttons_dir;   // "images/buttons/"
extern const char *const mouse_dir;     // "images/mouse/"
extern const char *const text_dir;      // "text/"
extern const char *const tilesets_dir;  // "images/tilesets/"
extern const char *const version_text;  // the project version, "0.3.0"

// The one display mode, and the size of back_buffer, in pixels.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
// The x of the screen's middle, where centred text and panels are placed.
constexpr int SCREEN_MIDDLE_X = SCREEN_WIDTH / 2;

// Bits of the library's mouse_b.
constexpr int MOUSE_LEFT = 1;
constexpr int MOUSE_RIGHT = 2;

// 640 x 480 memory bitmap in the display's depth; presented once per frame.
extern BITMAP *back_buffer;

// The blender's alpha for translucent fills, out of 255: nearly half.
constexpr int TRANSLUCENT_ALPHA = 127;

// Fills the rectangle, corners included, with `colour` mixed half over what
// is in back_buffer (the blender set at start-up with TRANSLUCENT_ALPHA).
void fill_translucent(int left, int top, int right, int bottom, int colour);
