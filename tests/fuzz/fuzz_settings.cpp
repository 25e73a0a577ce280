// Fuzzes the settings reader with any bytes as data/settings.ini.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *file = open_bytes(data, size);
    if (!file)
        return 0;
    settings = Settings{};
    read_settings(file);
    fclose(file);
    // The language is one word of the file: never longer than a word.
    if (settings.language.size() >= static_cast<size_t>(MAX_SETTINGS_WORD))
        abort();
    settings = Settings{};
    return 0;
}
