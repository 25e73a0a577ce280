// The user's settings, read once from data/settings.ini at start-up and
// never written back.
//
// State: the one Settings record, alive for the whole run. Limits: a word
// of MAX_SETTINGS_WORD - 1 bytes, a file of MAX_SETTINGS_FILE_BYTES.
//
// Operations that return a status return 0, or -1 where their comment
// says so; callers act only on the -1.
#pragma once

#include <cstdio>
#include <string>

// Size of the settings word buffer: words are cut to MAX_SETTINGS_WORD - 1 bytes.
constexpr int MAX_SETTINGS_WORD = 1200;
// Largest settings file read, in bytes; a real one is a few hundred. A
// larger file is refused, so no file can make the start slow.
constexpr long MAX_SETTINGS_FILE_BYTES = 1L << 20;

// The Language value that stands for no language chosen yet: the language
// screen runs first.
constexpr const char *LANGUAGE_NOT_CHOSEN = "XX";

// The three settings the file may set; the defaults stand for a word not given.
struct Settings {
    bool windowed_mode = false;    // "WindowedMode"; also set by Shift held at start
    bool debug_mode = false;       // "DebugMode"; toggled by Tab, read by get_text
    std::string language = LANGUAGE_NOT_CHOSEN;  // "Language"; or set by the language screen
};

// Filled by load_settings; then changed only by Shift at start, Tab and the language screen.
extern Settings settings;

// Reads data/settings.ini into `settings`. A missing file, anything but a
// regular file in its place (a directory, a FIFO, a device, a socket), a
// file over MAX_SETTINGS_FILE_BYTES, or a read error before its end is
// fatal.
int load_settings();

// Applies the words of an open settings file to `settings`; -1 when
// reading failed before the end of the file, when the file holds more than
// MAX_SETTINGS_FILE_BYTES, or when memory ran out (the words read before
// the failure are applied).
int read_settings(FILE *file);
