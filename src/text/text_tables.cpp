// String tables and the reader of the language text files.
#include "text/text_tables.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>  // std::bad_alloc

#include "app/settings.h"  // settings.language, settings.debug_mode
#include "app/shared.h"  // path constants
#include "platform/fatal.h"  // fatal_error
#include "platform/regular_file.h"  // open_regular_file_at_most, LimitedInput

TextTable editor_texts;

namespace {

constexpr int KEY_START = '[';
constexpr int KEY_END = ']';
constexpr int VALUE_END = '^';
constexpr int COMMENT_START = '#';
constexpr const char *MISSING_TEXT = "!Error!";

// Next character, or EOF. CR LF reads as one newline so a file saved on any
// platform reads the same; a lone CR stays a character.
int read_char(LimitedInput &in)
{
    int c = next_byte(in);
    if (c == '\r') {
        int next = next_byte(in);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            give_back(in, next);
    }
    return c;
}

// Reads the key after a '[' up to its ']'. False at the end of the file.
bool read_key(LimitedInput &in, std::string &key)
{
    for (int c = read_char(in); c != EOF; c = read_char(in)) {
        if (c == KEY_END)
            return true;
        key += static_cast<char>(c);
    }
    return false;
}

// Reads the value after a key's ']': spaces right after it are skipped,
// newlines become spaces, the '^' ends it. False at the end of the file.
bool read_value(LimitedInput &in, std::string &value)
{
    int c = read_char(in);
    while (c == ' ')
        c = read_char(in);
    for (; c != EOF; c = read_char(in)) {
        if (c == VALUE_END)
            return true;
        value += c == '\n' ? ' ' : static_cast<char>(c);
    }
    return false;
}

void skip_comment(LimitedInput &in)
{
    int c;
    do
        c = read_char(in);
    while (c != EOF && c != '\n');
}

bool has_free_slot(const TextTable &table)
{
    return std::find(std::begin(table.used), std::end(table.used), false) != std::end(table.used);
}

}  // namespace

// An entry cut off by the end of the file (no ']' or no '^') is dropped: it
// never got its whole text.
int read_text_file(FILE *file, TextTable &table)
{
    LimitedInput in{file, MAX_TEXT_FILE_BYTES};
    try {
        // Entries past MAX_TEXTS are dropped without a word, so once the
        // table is full the rest of the file cannot change it: it is not
        // read at all.
        bool full = !has_free_slot(table);
        while (!full) {
            int c = read_char(in);
            if (c == EOF)
                break;
            if (c == KEY_START) {
                std::string key;
                std::string value;
                if (!read_key(in, key) || !read_value(in, value))
                    break;
                add_text(table, key, value);
                full = !has_free_slot(table);
            } else if (c == COMMENT_START) {
                skip_comment(in);
            }
        }
    } catch (const std::bad_alloc &) {
        // A key or value with no room left for it: the file cannot be used,
        // which is the file's message, not the end of the program by an
        // exception.
        return -1;
    }
    // A read error, a read that would wait, or a file past the limit ends
    // the file early; none may pass for its end.
    return ferror(file) || in.too_long ? -1 : 0;
}

int clear_texts(TextTable &table)
{
    for (int i = 0; i < MAX_TEXTS; i++) {
        table.used[i] = false;
        table.keys[i].clear();
        table.values[i].clear();
    }
    return 0;
}

int32_t find_text(const TextTable &table, const std::string &key)
{
    // Free slots are compared too: their key is the empty string.
    for (int i = 0; i < MAX_TEXTS; i++)
        if (table.keys[i] == key)
            return i;
    return -1;
}

std::string get_text(const TextTable &table, const std::string &key)
{
    int32_t i = find_text(table, key);
    if (i == -1)
        // Debug mode makes a missing translation visible on screen.
        return settings.debug_mode ? MISSING_TEXT : "";
    return table.values[i];
}

int32_t add_text(TextTable &table, const std::string &key, const std::string &value)
{
    for (int i = 0; i < MAX_TEXTS; i++) {
        if (!table.used[i]) {
            table.used[i] = true;
            table.keys[i] = key;
            table.values[i] = value;
            return 0;
        }
    }
    return -1;
}

int load_text_file(TextTable &table, const std::string &name)
{
    std::string path = std::string(system_dir) + text_dir + settings.language + "/" + name + ".txt";
    // Binary, so every byte arrives unchanged; line ends are handled by
    // read_char. A NUL from the language word would cut the name the system
    // sees, so no file has such a path.
    FILE *file = path.find('\0') == std::string::npos ? open_regular_file_at_most(path.c_str(), MAX_TEXT_FILE_BYTES)
                                                       : nullptr;
    if (file) {
        clear_texts(table);
        int status = read_text_file(file, table);
        fclose(file);
        if (status == 0)
            return 0;
    }
    // The NUL is shown, not allowed to end the message halfway.
    std::replace(path.begin(), path.end(), '\0', '?');
    fatal_error(EXIT_TEXT_FILE_UNREADABLE, "Cannot find the " + path + " file.  Check and make sure that it is present.");
}
