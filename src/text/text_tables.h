// Localised string tables: key/value pairs loaded from
// system/text/<language>/<name>.txt and looked up by key.
//
// State: editor_texts, MAX_TEXTS slots, loaded once at start-up. Limits:
// MAX_TEXTS entries, a file of MAX_TEXT_FILE_BYTES.
//
// Operations that return a status return 0, or -1 where their comment
// says so; callers act only on the -1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Entries a table holds; a file's entries past these are not read.
constexpr int MAX_TEXTS = 500;
// Largest text file read, in bytes; a real one is a few hundred. A larger
// file is refused, which bounds the time to read it and every key and value.
constexpr long MAX_TEXT_FILE_BYTES = 1L << 20;

// Key/value pairs in slots, lowest slot first.
struct TextTable {
    bool used[MAX_TEXTS];            // slot i holds an entry
    std::string keys[MAX_TEXTS];     // key of slot i; empty in a free slot
    std::string values[MAX_TEXTS];   // text of slot i; empty in a free slot
};

extern TextTable editor_texts;  // the editor's captions, from "map_editor"

// Empties every slot of `table`.
int clear_texts(TextTable &table);
// Lowest slot whose key equals `key` exactly, or -1.
int32_t find_text(const TextTable &table, const std::string &key);
// The text for `key`; a missing key gives "!Error!" in debug mode, else "".
std::string get_text(const TextTable &table, const std::string &key);
// Stores the pair in the lowest free slot: 0, or -1 when the table is full.
int32_t add_text(TextTable &table, const std::string &key, const std::string &value);
// Adds the entries of an open text file to `table` in file order, reading
// no further once the table is full; -1 when reading failed before the
// end of the file, when the file holds more than MAX_TEXT_FILE_BYTES, or
// when memory ran out.
int read_text_file(FILE *file, TextTable &table);
// Fills `table` from the current language's file `name`; a file that is
// missing, anything but a regular file (a directory, a FIFO, a device, a
// socket), over MAX_TEXT_FILE_BYTES, or that cannot be read to its end or
// held in memory is fatal (EXIT_TEXT_FILE_UNREADABLE).
int load_text_file(TextTable &table, const std::string &name);
