// What the library cannot tell us on this platform, asked of the X server
// directly, and what the desktop needs to know about our window. Nothing
// else in the program talks to X.
#pragma once

// True if a Shift key is down on the X display right now. The library's key
// state misses a Shift that was held before our window existed.
bool x_shift_held();

// The window's WM_CLASS, the same as the desktop entry's StartupWMClass.
extern const char *const WINDOW_INSTANCE;  // "brindlewick-map-editor"
extern const char *const WINDOW_CLASS;     // "Brindlewick-map-editor"

// Gives the library our window class and icon. Call before allegro_init,
// which makes the window with whatever it has then.
void name_window_for_desktop();

// Marks the library's window with our process id and host, so a dock can
// tie it to this process. Call after allegro_init, before the window shows.
void tie_window_to_process();
