// Program entry and the start-up sequence: settings, library, timers,
// keyboard, mouse, display, image readers, back buffer, pointer, sound.
//
// State: the start-up record (the pointer's path) and the mouse pointer,
// both kept until exit.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <allegro.h>

#include <string>

// What start-up keeps for later: the pointer's path, and the display step.
struct Startup {
    std::string pointer_path;  // system/images/mouse/pointer_01.bmp, built in init_display

    // Sets the 640 x 480 mode (32 then 16 bits; window or full screen), the
    // blender, the image readers, back_buffer and the pointer; a failure
    // ends the process.
    int init_display();
};

extern Startup startup;  // the one record, for the whole run
extern BITMAP *mouse_pointer;  // null if the image failed: the library's arrow is used

// Initialises the library and every device in order; a failure ends the process.
int init_system();
