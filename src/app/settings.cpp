// Settings record and the reader of the settings file's word format.
#include "app/settings.h"

#include <allegro.h>

#include <cctype>
#include <cstring>

#include "app/regular_file.h"  // open_regular_file
#include "app/shared.h"

Settings settings;

namespace {

// One word of the file: every byte of the run of non-blanks, NULs included,
// so "WindowedMode<NUL>x" is a word of its own and never "WindowedMode".
struct Word {
    char bytes[MAX_SETTINGS_WORD];
    int length;  // bytes kept, at most MAX_SETTINGS_WORD - 1
};

// Reads the next white-space separated word, keeping at most
// MAX_SETTINGS_WORD - 1 bytes of it; the rest of an overlong word is read
// and dropped so it cannot turn into words of its own.
bool read_word(FILE *file, Word &word)
{
    int c = fgetc(file);
    while (c != EOF && isspace(c))
        c = fgetc(file);
    if (c == EOF)
        return false;
    word.length = 0;
    while (c != EOF && !isspace(c)) {
        if (word.length < MAX_SETTINGS_WORD - 1)
            word.bytes[word.length++] = static_cast<char>(c);
        c = fgetc(file);
    }
    // The separator belongs to no word; give it back so a comment word
    // right before a line end skips just that line end.
    if (c != EOF)
        ungetc(c, file);
    return true;
}

bool is_word(const Word &word, const char *expected)
{
    size_t length = strlen(expected);
    return static_cast<size_t>(word.length) == length && memcmp(word.bytes, expected, length) == 0;
}

void read_flag_value(const Word &word, bool &flag)
{
    if (is_word(word, "OFF"))
        flag = false;
    else if (is_word(word, "ON"))
        flag = true;
}

}  // namespace

int read_settings(FILE *file)
{
    Word word;
    // Each pass tests the one buffer as the earlier steps left it, so a value
    // that is itself a later key is acted on in the same pass.
    while (read_word(file, word)) {
        if (is_word(word, "WindowedMode")) {
            if (!read_word(file, word))
                break;
            read_flag_value(word, settings.windowed_mode);
        }
        if (is_word(word, "DebugMode")) {
            if (!read_word(file, word))
                break;
            read_flag_value(word, settings.debug_mode);
        }
        if (is_word(word, "Language")) {
            if (!read_word(file, word))
                break;
            settings.language.assign(word.bytes, word.length);
        }
        if (is_word(word, "#")) {
            int c;
            do
                c = fgetc(file);
            while (c != EOF && c != '\n');
        }
    }
    // A read error ends the words like the end of the file does; it must not
    // pass for one.
    return ferror(file) ? -1 : 0;
}

int load_settings()
{
    FILE *file = open_regular_file("data/settings.ini");
    int status = file ? read_settings(file) : -1;
    if (file)
        fclose(file);
    if (status != 0) {
        ensure_library_started();
        fatal_error(EXIT_FILE_MISSING, "Cannot find the settings.ini file, or it may be corrupt.");
    }
    return 0;
}
