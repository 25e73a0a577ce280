// Settings record and the reader of the settings file's word format.
#include "app/settings.h"

#include <allegro.h>

#include <cctype>
#include <cstring>

#include "app/shared.h"

Settings settings;

namespace {

// Reads the next white-space separated word into `word`, keeping at most
// MAX_SETTINGS_WORD - 1 characters of it; the rest of an overlong word is
// read and dropped so it cannot turn into words of its own.
bool read_word(FILE *file, char (&word)[MAX_SETTINGS_WORD])
{
    int c = fgetc(file);
    while (c != EOF && isspace(c))
        c = fgetc(file);
    if (c == EOF)
        return false;
    int length = 0;
    while (c != EOF && !isspace(c)) {
        if (length < MAX_SETTINGS_WORD - 1)
            word[length++] = static_cast<char>(c);
        c = fgetc(file);
    }
    word[length] = '\0';
    // The separator belongs to no word; give it back so a comment word
    // right before a line end skips just that line end.
    if (c != EOF)
        ungetc(c, file);
    return true;
}

bool is_word(const char *word, const char *expected)
{
    return strcmp(word, expected) == 0;
}

void read_flag_value(const char *word, bool &flag)
{
    if (is_word(word, "OFF"))
        flag = false;
    else if (is_word(word, "ON"))
        flag = true;
}

}  // namespace

int read_settings(FILE *file)
{
    char word[MAX_SETTINGS_WORD];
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
            settings.language = word;
        }
        if (is_word(word, "#")) {
            int c;
            do
                c = fgetc(file);
            while (c != EOF && c != '\n');
        }
    }
    return 0;
}

int load_settings()
{
    FILE *file = fopen("data/settings.ini", "r");
    if (!file) {
        ensure_library_started();
        fatal_error(EXIT_FILE_MISSING, "Cannot find the settings.ini file, or it may be corrupt.");
    }
    read_settings(file);
    fclose(file);
    return 0;
}
