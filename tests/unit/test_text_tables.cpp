// String tables: the text file format, lookups and the missing-file exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "expect_fatal.h"
#include "files.h"
#include "low_memory.h"
#include "process_state.h"
#include "special_files.h"
#include "text/text_tables.h"
#include "text_fixtures.h"

using namespace text_fixtures;
using test_files::write_file;
using fatal_test::expect_fatal;
using namespace std::string_literals;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Runs in a scratch folder laid out like the program's working folder,
// language "EN".
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.language = "EN";
        settings.debug_mode = false;
    }
    void TearDown() override { process_state::reset(); }
    void write_text_file(const std::string &name, const std::string &bytes)
    {
        write_file(dir.file("system/text/EN/" + name + ".txt"), bytes);
    }
    ScratchDir dir;
    WorkingFolder inside{dir.path};
    std::unique_ptr<TextTable> table = std::make_unique<TextTable>();
};

// The used slots from 0 up, and the slot after them free.
void expect_entries(const TextTable &table, const Entries &expected, const std::string &what)
{
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_TRUE(table.used[i]) << what << ": slot " << i;
        EXPECT_EQ(table.keys[i], expected[i].first) << what << ": slot " << i;
        EXPECT_EQ(table.values[i], expected[i].second) << what << ": slot " << i;
    }
    EXPECT_FALSE(table.used[expected.size()]) << what << ": too many entries";
}

TEST_F(TextFileTest, FileFormat)
{
    struct Case {
        const char *what;
        std::string file;
        Entries expected;
    };
    const std::vector<Case> cases = {
        {"spaces after ] skipped", "[hello]   Good day^", {{"hello", "Good day"}}},
        {"newline after ] kept as a space", "[hello]\nGood day^", {{"hello", " Good day"}}},
        {"tab after ] kept", "[a]\tx^", {{"a", "\tx"}}},
        {"empty value", "[a]^", {{"a", ""}}},
        {"only spaces", "[a]   ^", {{"a", ""}}},
        {"inner spaces kept", "[a]   x  y^", {{"a", "x  y"}}},
        {"two on one line", "[a] x^[b] y^", {{"a", "x"}, {"b", "y"}}},
        {"newlines in a value", "[a] one\ntwo\n^", {{"a", "one two "}}},
        {"comment line", "# [c] no^\n[a] x^", {{"a", "x"}}},
        {"comment right after ^", "[a] x^# [c] no^\n[b] y^", {{"a", "x"}, {"b", "y"}}},
        {"# [ ] / in a value", "[a] x # [y] /n z^", {{"a", "x # [y] /n z"}}},
        {"stray text, [ in it starts an entry", "junk ] ^ more[a] x^ tail\n", {{"a", "x"}}},
        {"key with spaces", "[ a ] x^", {{" a ", "x"}}},
        {"[ inside a key", "[a [b] x^", {{"a [b", "x"}}},
        {"newline inside a key kept", "[a\nb] x^", {{"a\nb", "x"}}},
        {"defined twice", "[a] x^[a] y^", {{"a", "x"}, {"a", "y"}}},
        {"CR LF is one newline", "# c\r\n[a]\r\none\r\ntwo^\r\n[b] y^\r\n", {{"a", " one two"}, {"b", "y"}}},
        {"CR LF in a key", "[a\r\nb] x^", {{"a\nb", "x"}}},
        {"lone CR is a character", "[a] x\ry^", {{"a", "x\ry"}}},
        // Where a reader in Windows' text mode would see the end of the file.
        {"Ctrl-Z is a character", "[a] x\x1Ay^[b] z^", {{"a", "x\x1Ay"}, {"b", "z"}}},
        {"Latin-1 bytes unchanged", "[hj\xE4lp] Hj\xE4lp \xA9\xFF^", {{"hj\xE4lp", "Hj\xE4lp \xA9\xFF"}}},
        {"stray bytes ignored", "\x01\xFF\0\x7F[a] x\0y^\0"s, {{"a", "x\0y"s}}},
        {"empty file", "", {}},
        {"cut off in a key", "[a] x^\n[b", {{"a", "x"}}},
        {"cut off after a key", "[a] x^\n[b]   ", {{"a", "x"}}},
        {"cut off in a value", "[a] x^\n[b] y\nz", {{"a", "x"}}},
        {"cut off in a comment", "[a] x^ # no line end", {{"a", "x"}}},
        {"cut off right after [", "[a] x^[", {{"a", "x"}}},
    };
    for (const Case &c : cases) {
        write_text_file("cases", c.file);
        clear_texts(*table);
        add_text(*table, "left over", "from before");
        load_text_file(*table, "cases");
        expect_entries(*table, c.expected, c.what);
    }
}

TEST_F(TextFileTest, KeepsTheFirst500Entries)
{
    std::string file;
    for (int i = 0; i <= MAX_TEXTS; i++)
        file += "[k" + std::to_string(i) + "] v" + std::to_string(i) + "^\n";
    write_text_file("many", file);
    load_text_file(*table, "many");
    Entries first;
    for (int i = 0; i < MAX_TEXTS; i++)
        first.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    for (int i = 0; i < MAX_TEXTS; i++)
        ASSERT_EQ(table->keys[i], first[i].first);
    EXPECT_EQ(find_text(*table, "k500"), -1);
    EXPECT_EQ(get_text(*table, "k499"), "v499");
}

// Exactly MAX_TEXTS entries, which fill the table.
std::string full_table_of_entries()
{
    std::string entries;
    for (int i = 0; i < MAX_TEXTS; i++)
        entries += "[k" + std::to_string(i) + "]v^";
    return entries;
}

// Entries past the 500th cannot be stored, so the reader stops right after
// the 500th: where the stream stands afterwards proves that nothing of the
// rest of the file is read, however large it is.
TEST_F(TextFileTest, StopsReadingOnceTheTableIsFull)
{
    const std::string entries = full_table_of_entries();
    std::string rest;
    while (rest.size() < 1000000)
        rest += "[x]y^ # junk\n";
    std::string bytes = entries + rest;
    FILE *file = open_holding(bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_text_file(file, *table), 0);
    EXPECT_EQ(ftell(file), static_cast<long>(entries.size()));
    fclose(file);
    EXPECT_EQ(table->keys[MAX_TEXTS - 1], "k499");
    EXPECT_EQ(find_text(*table, "x"), -1);
}

TEST_F(TextFileTest, ReadErrorIsAFailureNotTheEnd)
{
    // Failing after a whole entry, inside a key, inside a value and inside a comment.
    for (const char *bytes : {"[a] x^", "[a] x^[b", "[a] x^[b] y", "[a] x^# c"}) {
        FILE *file = open_failing_after(bytes);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_text_file(file, *table), -1) << bytes;
        fclose(file);
    }
}

// A text file that is missing, is no regular file, or is too big or endless
// to be one ends the program with the one message and status -1 (seen as
// 255), at once. A key or value that never ends is one of them: the file is
// over the limit long before the text could fill the memory.
TEST_F(TextFileTest, UnreadableFileIsFatal)
{
    struct Case {
        const char *what;
        std::string language;
        std::function<void()> make;
        const char *message;
    };
    const std::string en = dir.file("system/text/EN/");
    std::vector<Case> cases = {
        {"missing", "EN", [] {}, "system/text/EN/map_editor\\.txt"},
        {"only in another language", "SW", [&] { write_file(en + "map_editor.txt", "[a] x^"); },
         "system/text/SW/map_editor\\.txt"},
        // A NUL in the language would cut the path short: no file has that name.
        {"NUL in the language", "E\0N"s, [&] { write_file(dir.file("system/text/E"), "[a] x^"); },
         "system/text/E\\?N/map_editor\\.txt"},
    };
    std::vector<special_files::Kind> kinds = special_files::kinds();
    for (const special_files::Kind &kind : special_files::too_big_kinds(full_table_of_entries(), special_files::DATA_FILE_LIMIT))
        kinds.push_back(kind);
    const uint64_t two_gib = uint64_t(2) << 30;
    kinds.push_back({"a key that never ends: [ then 2 GiB",
                     [two_gib](const std::string &path) { special_files::make_file(path, "[", two_gib); }});
    kinds.push_back({"a value that never ends: [quit] then 2 GiB of NULs",
                     [two_gib](const std::string &path) { special_files::make_file(path, "[quit] ", two_gib); }});
    for (const special_files::Kind &kind : kinds)
        cases.push_back({kind.what, "EN",
                         [&en, kind] {
                             std::filesystem::create_directories(en);
                             kind.make(en + "map_editor.txt");
                         },
                         "system/text/EN/map_editor\\.txt"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("system"));
        c.make();
        settings.language = c.language;
        expect_fatal([&] { load_text_file(*table, "map_editor"); }, -1,
                     std::string("^Cannot find the ") + c.message + " file\\.  Check and make sure that it is present\\.\n$");
    }
}

// A file of exactly 1 MiB is read to its end; one byte more fails, also
// where the reader counts the bytes because the size the system reports
// says nothing.
TEST_F(TextFileTest, SizeLimitIsNotOffByOne)
{
    const std::string entry = "[quit] Stop^";
    const std::string exact = std::string(special_files::DATA_FILE_LIMIT - entry.size(), '\n') + entry;
    // Read first: a refusal here fails by name, where the load below would
    // end the run.
    for (const std::string &bytes : {exact, exact + " "}) {
        FILE *file = open_holding(bytes);
        ASSERT_NE(file, nullptr);
        clear_texts(*table);
        EXPECT_EQ(read_text_file(file, *table), bytes.size() == exact.size() ? 0 : -1) << bytes.size() << " bytes";
        fclose(file);
    }
    clear_texts(*table);
    write_text_file("map_editor", exact);
    load_text_file(*table, "map_editor");
    expect_entries(*table, {{"quit", "Stop"}}, "a file of exactly the limit");
}

#ifndef _WIN32
// A key that outgrows the memory left is the file's message and status,
// never std::bad_alloc ending the program: the key's string cannot grow
// past the memory left to it. Windows has no ulimit -v to leave it short.
TEST_F(TextFileTest, KeyTooBigForTheMemoryLeftIsFatal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no address-space limit "
                    "can be set under it, and its operator new reports running out instead of throwing";
#endif
    write_text_file("map_editor", "[" + std::string(special_files::DATA_FILE_LIMIT - 4, 'k') + "]v^");
    expect_fatal(
        [&] {
            low_memory::leave_only(256 << 10);
            load_text_file(*table, "map_editor");
        },
        -1, "^Cannot find the system/text/EN/map_editor\\.txt file\\.  Check and make sure that it is present\\.\n$");
}
#endif

TEST_F(TextFileTest, SymlinkToARegularFileIsRead)
{
    write_file(dir.file("elsewhere/mine.txt"), "[quit] Stop^");
    std::filesystem::create_directories(dir.file("system/text/EN"));
    if (!test_folders::make_symlink("../../../elsewhere/mine.txt", dir.file("system/text/EN/map_editor.txt")))
        GTEST_SKIP() << "no symbolic link can be made here";
    load_text_file(*table, "map_editor");
    expect_entries(*table, {{"quit", "Stop"}}, "through the symlink");
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        add_text(*table, "quit", "Quit");
        add_text(*table, " a ", "spaced");
        add_text(*table, "quit", "second quit");
    }
    void TearDown() override { process_state::reset(); }
    std::unique_ptr<TextTable> table = std::make_unique<TextTable>();
};

TEST_F(LookupTest, FindAndGet)
{
    struct Case {
        std::string key;
        int32_t slot;
        const char *normal;  // get_text with debug mode off
        const char *debug;   // and on
    };
    const std::vector<Case> cases = {
        {"quit", 0, "Quit", "Quit"},  // the first of two
        {" a ", 1, "spaced", "spaced"},
        {"a", -1, "", "!Error!"},
        {"Quit", -1, "", "!Error!"},
        {"quit ", -1, "", "!Error!"},
        {"", 3, "", ""},  // the first free slot's key is empty
    };
    for (const Case &c : cases) {
        EXPECT_EQ(find_text(*table, c.key), c.slot) << '"' << c.key << '"';
        settings.debug_mode = false;
        EXPECT_EQ(get_text(*table, c.key), c.normal) << '"' << c.key << '"';
        settings.debug_mode = true;
        EXPECT_EQ(get_text(*table, c.key), c.debug) << '"' << c.key << '"';
    }
}

TEST_F(LookupTest, FullTable)
{
    for (int i = 3; i < MAX_TEXTS; i++)
        ASSERT_EQ(add_text(*table, "k" + std::to_string(i), "v"), 0);
    EXPECT_EQ(add_text(*table, "extra", "v"), -1);
    EXPECT_EQ(find_text(*table, "extra"), -1);
    EXPECT_EQ(table->keys[MAX_TEXTS - 1], "k499");
    settings.debug_mode = true;
    EXPECT_EQ(find_text(*table, ""), -1);
    EXPECT_EQ(get_text(*table, ""), "!Error!");

    clear_texts(*table);
    for (int i = 0; i < MAX_TEXTS; i++)
        ASSERT_TRUE(!table->used[i] && table->keys[i].empty() && table->values[i].empty()) << "slot " << i;
    EXPECT_EQ(find_text(*table, ""), 0);
}

}  // namespace
