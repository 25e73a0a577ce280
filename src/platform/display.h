// The X display: what the library cannot do for us there. Asking the
// server for the keyboard before our window exists, telling the desktop
// whose window it is, starting the library so that a resetting or lost
// server cannot take it down mid-start, and ending the run when the
// connection goes away. Nothing else in the program talks to X.
//
// State: none beyond the library's; the connection held while the library
// starts is closed before start_library returns.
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

// allegro_init, with our exit paths put in place of the library's: the
// ending signals get our handlers, and from the first X connection on a
// lost connection ends the process with EXIT_DISPLAY_LOST. A connection of
// our own, tried up to ten times over about a second of waiting, is held
// while the library connects, so an X server resetting meanwhile cannot
// drop the library's. Returns
// allegro_init's result; on failure a line on standard error names the
// display tried. Call once, instead of allegro_init.
int start_library();

// Starts the library (start_library) unless it was started, or tried,
// already: a second allegro_init under X corrupts the display state and the
// exit routine then crashes.
void ensure_library_started();
