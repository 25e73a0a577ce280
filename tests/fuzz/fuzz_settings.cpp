// Fuzzes the settings reader with any bytes as data/settings.ini, written to
// disk and loaded by load_settings, so the open and the regular-file check
// are the program's own. A fatal exit counts as a finding: a regular file
// is always read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_fuzz_folder("data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    write_fuzz_file("data/settings.ini", data, size);
    settings = Settings{};
    {
        InFuzzFolder inside;
        load_settings();
    }
    // The language is one word of the file: never longer than a word.
    if (settings.language.size() >= static_cast<size_t>(MAX_SETTINGS_WORD))
        abort();
    settings = Settings{};
    return 0;
}
