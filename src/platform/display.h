// The display: what the library cannot do for us there. Asking the system
// for the keyboard before our window exists, telling the desktop whose
// window it is, and starting the library. Under X also: starting so that a
// resetting or lost server cannot take it down mid-start, and ending the
// run when the connection goes away (display_x11.cpp). On Windows the icon
// comes from the program's resources and the rest is the library's own
// (display_windows.cpp). Nothing else in the program talks to the display
// system.
//
// State: none beyond the library's; under X the connection held while the
// library starts is closed before start_library returns.
#pragma once

// True if a Shift key is down right now, as the system sees it. The
// library's key state misses a Shift that was held before our window
// existed.
bool system_shift_held();

// The window's WM_CLASS under X, the same as the desktop entry's
// StartupWMClass.
extern const char *const WINDOW_INSTANCE;  // "brindlewick-map-editor"
extern const char *const WINDOW_CLASS;     // "Brindlewick-map-editor"

// Gives the library our window class and icon (under X; on Windows the
// icon is the resource the library loads itself). Call before allegro_init,
// which makes the window with whatever it has then.
void name_window_for_desktop();

// Marks the library's window with our process id and host, so an X dock
// can tie it to this process (Windows does that itself). Call after
// allegro_init, before the window shows.
void tie_window_to_process();

// allegro_init. Under X with our exit paths put in place of the library's:
// the ending signals get our handlers, and from the first X connection on a
// lost connection ends the process with EXIT_DISPLAY_LOST. A connection of
// our own, tried up to ten times over about a second of waiting, is held
// while the library connects, so an X server resetting meanwhile cannot
// drop the library's. Returns
// allegro_init's result; on failure a line on standard error names the
// display tried. Call once, instead of allegro_init.
int start_library();

// Starts the library (start_library) unless it was started, or tried,
// already: a second allegro_init corrupts the display state under X, and
// the exit routine then crashes.
void ensure_library_started();
