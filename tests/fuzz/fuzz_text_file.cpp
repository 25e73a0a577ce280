// Fuzzes the text-file reader with any bytes as a language's text file,
// written to disk and loaded by load_text_file, so the open and the
// regular-file check are the program's own; then looks up the keys the
// editor uses, the empty key and keys the file stored. A fatal exit counts
// as a finding: a regular file is always read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/settings.h"
#include "fuzz_support.h"
#include "text/text_tables.h"

namespace {

const char *const EDITOR_KEYS[] = {"prop_ed", "save",  "restore", "faction_ed", "prep_ed",
                                   "help",    "quit", "continue", ""};

// find_text gives the lowest slot holding the key, or -1 when none does.
void check_lookup(const TextTable &table, const std::string &key)
{
    int32_t found = find_text(table, key);
    if (found < -1 || found >= MAX_TEXTS)
        abort();
    int32_t first = -1;
    for (int i = 0; i < MAX_TEXTS && first == -1; i++)
        if (table.keys[i] == key)
            first = i;
    if (found != first)
        abort();
    std::string text = get_text(table, key);
    if (found >= 0 && text != table.values[found])
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_fuzz_folder("system/text/EN");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<TextTable> table = std::make_unique<TextTable>();
    write_fuzz_file("system/text/EN/map_editor.txt", data, size);
    settings.language = "EN";
    {
        InFuzzFolder inside;
        load_text_file(*table, "map_editor");
    }

    settings.debug_mode = size % 2 == 1;
    for (const char *key : EDITOR_KEYS)
        check_lookup(*table, key);
    check_lookup(*table, std::string(table->keys[0]));
    check_lookup(*table, std::string(table->keys[size % MAX_TEXTS]));
    settings = Settings{};
    return 0;
}
