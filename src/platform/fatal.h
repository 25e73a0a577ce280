// The one fatal exit and the exit statuses, each named by its cause.
//
// State: none.
#pragma once

#include <string>

// Exit statuses. Some causes share a value; the README lists them by value.
constexpr int EXIT_SETTINGS_UNREADABLE = -1;   // settings.ini missing, not a plain file, too big, no memory
constexpr int EXIT_TEXT_FILE_UNREADABLE = -1;  // the language text file, likewise
constexpr int EXIT_IMAGE_UNREADABLE = 1;       // a picture missing, refused or not decoded
constexpr int EXIT_NO_DRAWING_BUFFER = 1;      // no memory for the back buffer
constexpr int EXIT_LIBRARY_FAILED = 101;       // allegro_init failed
constexpr int EXIT_DISPLAY_LOST = 102;         // the X connection went away
constexpr int EXIT_TIMER_FAILED = 201;
constexpr int EXIT_FULLSCREEN_FAILED = 301;    // full screen failed at 32 and 16 bits
constexpr int EXIT_WINDOWED_FAILED = 302;      // a window failed at 32 and 16 bits

// Shows `message` as plain text with allegro_message and ends the process
// with `status`. It starts the library for the box if nothing has yet, and
// in full screen first goes back to text mode, so the box can be seen and
// answered. Every fatal path of the program goes through here.
[[noreturn]] void fatal_error(int status, const std::string &message);
