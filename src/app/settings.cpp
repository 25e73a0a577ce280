// Settings record and the reader of the settings file's word format.
#include "app/settings.h"

#include <allegro.h>

#include <cctype>
#include <cstring>
#include <new>  // std::bad_alloc

#include "platform/fatal.h"  // fatal_error
#include "platform/regular_file.h"  // open_regular_file_at_most, LimitedInput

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
bool read_word(LimitedInput &in, Word &word)
{
    int c = next_byte(in);
    while (c != EOF && isspace(c))
        c = next_byte(in);
    if (c == EOF)
        return false;
    word.length = 0;
    while (c != EOF && !isspace(c)) {
        if (word.length < MAX_SETTINGS_WORD - 1)
            word.bytes[word.length++] = static_cast<char>(c);
        c = next_byte(in);
    }
    // The separator belongs to no word; give it back so a comment word
    // right before a line end skips just that line end.
    if (c != EOF)
        give_back(in, c);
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
    LimitedInput in{file, MAX_SETTINGS_FILE_BYTES};
    Word word;
    try {
        // Each pass tests the one buffer as the earlier steps left it, so a
        // value that is itself a later key is acted on in the same pass.
        while (read_word(in, word)) {
            if (is_word(word, "WindowedMode")) {
                if (!read_word(in, word))
                    break;
                read_flag_value(word, settings.windowed_mode);
            }
            if (is_word(word, "DebugMode")) {
                if (!read_word(in, word))
                    break;
                read_flag_value(word, settings.debug_mode);
            }
            if (is_word(word, "Language")) {
                if (!read_word(in, word))
                    break;
                settings.language.assign(word.bytes, word.length);
            }
            if (is_word(word, "#")) {
                int c;
                do
                    c = next_byte(in);
                while (c != EOF && c != '\n');
            }
        }
    } catch (const std::bad_alloc &) {
        // No room for the language word: the file cannot be used, which is
        // the file's message, not the end of the program by an exception.
        return -1;
    }
    // A read error, a read that would wait, or a file past the limit ends
    // the words like the end of the file does; none may pass for it.
    return ferror(file) || in.too_long ? -1 : 0;
}

int load_settings()
{
    FILE *file = open_regular_file_at_most("data/settings.ini", MAX_SETTINGS_FILE_BYTES);
    int status = file ? read_settings(file) : -1;
    if (file)
        fclose(file);
    if (status != 0)
        fatal_error(EXIT_SETTINGS_UNREADABLE, "Cannot find the settings.ini file, or it may be corrupt.");
    return 0;
}
