// What the library cannot do for us on this platform: asking the X server
// directly, telling the desktop whose window it is, ending cleanly when the
// display or the process is taken away, keeping the sound library quiet,
// and the one setting of the C library's allocator. Nothing else in the
// program talks to X, installs a signal handler, calls the sound library or
// tunes the allocator.
//
// State: the signals that were ignored at start, the signal waiting to end
// the run, and the watchdog's pipe and thread, all set once at start-up and
// kept until exit.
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
// ending signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) get our handler, or stay
// ignored if the program was started with them ignored; from the first X
// connection on, a broken pipe becomes an error return and a lost X
// connection ends the process with EXIT_DISPLAY_LOST. A connection of our
// own, tried for up to a second, is held while the library connects, so an
// X server resetting meanwhile cannot drop the library's. Returns
// allegro_init's result; on failure a line on standard error names the
// display tried. Call once, instead of allegro_init.
int start_library();

// If an ending signal arrived, leaves the graphics mode and ends the process
// by that same signal; otherwise returns at once. Safe to call every pass of
// a wait loop.
void end_if_signalled();

// Stops the sound library from printing its errors, such as the ones a
// machine without a sound card gives. Call before install_sound.
void quiet_sound_errors();

// Has every thread allocate from the one main malloc arena. Call first
// thing in main, before the library starts its threads: each thread's own
// arena would reserve 64 MB of address space, which under a user's
// ulimit -v decides whether a large picture fails cleanly or the drawing
// buffer cannot be made at all.
void share_one_malloc_arena();
