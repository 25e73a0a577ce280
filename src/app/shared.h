// Program-wide pieces every module sees: the folder constants that data
// paths are built from, the back buffer every screen draws into, the colour
// key helper and the one fatal-error exit.
//
// State: back_buffer, created once at start-up and kept until exit.
#pragma once

#include <allegro.h>

#include <string>

// Paths are plain concatenations, system_dir first, relative to the working
// directory, with forward slashes.
extern const char *const system_dir;    // "system/"
extern const char *const buttons_dir;   // "images/buttons/"
extern const char *const mouse_dir;     // "images/mouse/"
extern const char *const text_dir;      // "text/"
extern const char *const tilesets_dir;  // "images/tilesets/"
extern const char *const version_text;  // the project version, "0.3.0"

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

// Exit statuses, one per kind of failure.
constexpr int EXIT_IMAGE_FAILED = 1;     // an image file missing or unreadable
constexpr int EXIT_FILE_MISSING = -1;    // settings or language text file
constexpr int EXIT_LIBRARY_FAILED = 101;
constexpr int EXIT_DISPLAY_LOST = 102;     // the X connection went away mid-run
constexpr int EXIT_TIMER_FAILED = 201;
constexpr int EXIT_FULLSCREEN_FAILED = 301;
constexpr int EXIT_WINDOWED_FAILED = 302;

// 640 x 480 memory bitmap in the display's depth; presented once per frame.
extern BITMAP *back_buffer;

// Replaces every pixel equal to `from` with `to`, row by row. Returns 0.
int replace_color(BITMAP *bitmap, int from, int to);

// Starts the library for a message box unless it is running already: a
// second allegro_init under X corrupts the display state and the exit
// routine then crashes.
void ensure_library_started();

// Shows `message` as plain text with allegro_message and ends the process
// with `status`; in full screen it first goes back to text mode, so the box
// can be seen and answered. Every fatal path of the program goes through
// here.
[[noreturn]] void fatal_error(int status, const std::string &message);

// Loads an image the program cannot do without, checked and decoded by its
// extension; a missing, refused or undecodable file is fatal
// (EXIT_IMAGE_FAILED) with a message naming it.
BITMAP *load_required_image(const std::string &path);
