// Every file the program reads, damaged in each way a user's copy can be:
// missing, empty, cut short, random bytes, a folder in its place, huge, and
// for images absurd sizes in the header. Each row names the message and exit
// status it must end with (or, where the file is not needed, that the
// program runs on), and no row may end by a signal, a hang or a sanitizer
// report. One X server serves a whole table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char *const WINDOWED_EN = "WindowedMode ON\nLanguage EN\n";
const char *const NO_LANGUAGE = "WindowedMode ON\n";

constexpr size_t HUGE_SIZE = 52u << 20;  // bytes
constexpr int START_MS = 20000;          // generous: a sanitizer build reads 52 MB slowly
constexpr int EXIT_MS = 10000;

// Where the editor menu's Quit button is, and a pixel of its picture that the
// empty map under the menu never lights.
constexpr int QUIT_X = 320;
constexpr int QUIT_Y = 317;
constexpr int REST_X = 19 * 32 + 16;
constexpr int REST_Y = 14 * 32 + 16;
// The English button of the language screen, opaque in its middle.
constexpr int LANGUAGE_BUTTON_X = 64;
constexpr int LANGUAGE_BUTTON_Y = 286;

std::string shipped(const std::string &relative)
{
    std::ifstream in(std::string(GAME_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The same bytes on every run.
std::string junk(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// `block` repeated until the whole is at least HUGE_SIZE bytes.
std::string repeated_to_huge(const std::string &block)
{
    std::string bytes;
    bytes.reserve(HUGE_SIZE + block.size());
    while (bytes.size() < HUGE_SIZE)
        bytes += block;
    return bytes;
}

// What the run must come to.
enum class Ending {
    MESSAGE,             // a message box by itself, then the status
    MESSAGE_AT_MENU,     // the editor runs; Escape opens the menu, whose pictures fail
    LANGUAGE_SCREEN,     // the language screen runs; Escape leaves it, then the message
    RUNS_ON,             // the editor runs; Quit from the menu ends it with status 0
};

struct Row {
    std::string what;
    std::string settings;                               // data/settings.ini
    std::function<void(const GameCopy &game)> damage;   // breaks the copy
    Ending ending;
    std::string message;  // expected in the box (or, for RUNS_ON, in the output)
    int status;
};

void replace_with_folder(const GameCopy &game, const std::string &relative)
{
    game.remove_file(relative);
    mkdir(game.path(relative).c_str(), 0755);
}

class BadFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x = new XSession(); }
    static void TearDownTestSuite()
    {
        delete x;
        x = nullptr;
    }

    void run_rows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            run_row(row);
        }
    }

    void run_row(const Row &row)
    {
        GameCopy game(row.settings);
        row.damage(game);
        ProgramRun run = start_program(game, x->display_name());
        std::optional<std::string> box;
        switch (row.ending) {
        case Ending::MESSAGE:
            box = take_message_box(run.pid, START_MS);
            break;
        case Ending::MESSAGE_AT_MENU:
            ASSERT_TRUE(x->wait_for_cursor_at(REST_X, REST_Y, START_MS)) << run.output();
            x->tap_key("Escape");
            box = take_message_box(run.pid, START_MS);
            break;
        case Ending::LANGUAGE_SCREEN:
            ASSERT_TRUE(wait_until([&] { return x->grab(LANGUAGE_BUTTON_X, LANGUAGE_BUTTON_Y, 1, 1).at(0, 0) != 0; },
                                   START_MS))
                << "no language screen; output:\n"
                << run.output();
            x->key_down("Escape");
            box = take_message_box(run.pid, START_MS);
            x->key_up("Escape");
            break;
        case Ending::RUNS_ON:
            ASSERT_TRUE(x->wait_for_cursor_at(REST_X, REST_Y, START_MS)) << "no editor; output:\n" << run.output();
            quit_from_menu(run);
            break;
        }
        if (row.ending == Ending::RUNS_ON) {
            EXPECT_NE(run.output().find(row.message), std::string::npos) << run.output();
        } else {
            ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
            EXPECT_NE(box->find(row.message), std::string::npos) << *box;
        }
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
        EXPECT_EQ(*run.exit_status, row.status) << run.output();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    // Escape, then Quit once the menu shows; the clicks are sent again until
    // the program ends, as one may come before the menu reads the mouse.
    static void quit_from_menu(ProgramRun &run)
    {
        x->tap_key("Escape");
        EXPECT_TRUE(wait_until([&] { return x->grab(QUIT_X - 100, QUIT_Y, 1, 1).at(0, 0) != 0; }, START_MS))
            << "the menu did not open";
        wait_until(
            [&] {
                x->move_pointer(QUIT_X, QUIT_Y);
                x->click(1);
                return run.wait_exit(300);
            },
            EXIT_MS);
    }

    static XSession *x;
};

XSession *BadFiles::x = nullptr;

// The settings are read before anything else; without a Language the
// language screen runs, and leaving it with Escape asks for language "XX".
TEST_F(BadFiles, SettingsFile)
{
    const std::string settings_failed = "Cannot find the settings.ini file, or it may be corrupt.";
    const std::string no_language = "Cannot find the system/text/XX/map_editor.txt file.";
    auto keep = [](const GameCopy &) {};
    run_rows({
        {"missing", "", [](const GameCopy &g) { g.remove_file("data/settings.ini"); }, Ending::MESSAGE,
         settings_failed, 255},
        {"empty", "", keep, Ending::LANGUAGE_SCREEN, no_language, 255},
        {"truncated in the language's value", std::string(WINDOWED_EN).substr(0, 26), keep, Ending::MESSAGE,
         "Cannot find the system/text/E/map_editor.txt file.", 255},
        {"random bytes", junk(4096, 1), keep, Ending::LANGUAGE_SCREEN, no_language, 255},
        {"a folder", "", [](const GameCopy &g) { replace_with_folder(g, "data/settings.ini"); }, Ending::MESSAGE,
         settings_failed, 255},
        {"huge, the settings after 52 MB of other words", "",
         [](const GameCopy &g) {
             g.write_file("data/settings.ini", repeated_to_huge("Windowed Mode ON # no\n") + WINDOWED_EN);
         },
         Ending::RUNS_ON, "", 0},
    });
}

// Language EN is set, so the text file is read right before the editor opens.
TEST_F(BadFiles, TextFile)
{
    const std::string file = "system/text/EN/map_editor.txt";
    const std::string failed =
        "Cannot find the system/text/EN/map_editor.txt file.  Check and make sure that it is present.";
    const std::string whole = shipped(file);
    run_rows({
        {"missing", WINDOWED_EN, [&](const GameCopy &g) { g.remove_file(file); }, Ending::MESSAGE, failed, 255},
        {"empty", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, ""); }, Ending::RUNS_ON, "", 0},
        {"truncated", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, whole.substr(0, whole.size() / 2)); },
         Ending::RUNS_ON, "", 0},
        {"random bytes", WINDOWED_EN, [&](const GameCopy &g) { g.write_file(file, junk(4096, 2)); },
         Ending::RUNS_ON, "", 0},
        {"a folder", WINDOWED_EN, [&](const GameCopy &g) { replace_with_folder(g, file); }, Ending::MESSAGE, failed,
         255},
        {"huge, 52 MB of entries", WINDOWED_EN,
         [&](const GameCopy &g) { g.write_file(file, whole + repeated_to_huge("[k]v^")); }, Ending::RUNS_ON, "", 0},
    });
}

}  // namespace
