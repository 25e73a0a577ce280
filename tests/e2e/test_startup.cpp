// Start-up as a user meets it: which display opens, and how each fatal
// failure of the display and the timers is reported (message box text and
// exit status). A damaged or missing file is a row of the bad-files table.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "harness.h"

namespace {

std::string preload_env()
{
    return std::string("LD_PRELOAD=") + FAILURE_SHIM_PATH;
}

struct FatalCase {
    const char *name;
    const char *settings;
    bool with_display;
    std::vector<std::string> env;
    int status;
    const char *message;  // the whole message, or its start when it names an error text
};

void PrintTo(const FatalCase &c, std::ostream *out)
{
    *out << c.name;
}

const FatalCase FATAL_CASES[] = {
    {"NoDisplay", WINDOWED_EN, false, {}, 101, "Could not initialize the Allegro library."},
    {"FrameTimer", WINDOWED_EN, true, {"SHIM_FAIL_TIMER=frame"}, 201,
     "Error setting up the frames per second timer.\n\n"
     "Try shutting down any other applications running, and then run the program again."},
    {"ClockTimer", WINDOWED_EN, true, {"SHIM_FAIL_TIMER=clock"}, 201,
     "Error setting up the clock timer.\n\n"
     "Try shutting down any other applications running, and then run the program again."},
};

class FatalStartup : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalStartup, ShowsItsMessageAndExitsWithItsStatus)
{
    const FatalCase &c = GetParam();
    XSession x;
    GameCopy game(c.settings);
    std::vector<std::string> env = c.env;
    if (!env.empty()) {
        env.push_back(preload_env());
        env.push_back(ASAN_PRELOAD_OK);
    }
    ProgramRun run = start_program(game, c.with_display ? x.display_name() : "", env);

    if (c.with_display) {
        std::optional<std::string> box = answer_message_box(x, run.pid, WINDOW_MS);
        ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
        EXPECT_EQ(box->substr(0, strlen(c.message)), c.message);
    }
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    // POSIX keeps the low 8 bits: 301 and 302 reach the shell as 45 and 46.
    EXPECT_EQ(*run.exit_status, c.status & 0xFF);
    if (c.with_display) {
        // Answered with OK, the box leaves nothing on the output.
        EXPECT_EQ(run.output(), "");
    } else {
        EXPECT_NE(run.output().find(c.message), std::string::npos) << run.output();
    }
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

INSTANTIATE_TEST_SUITE_P(Startup, FatalStartup, ::testing::ValuesIn(FATAL_CASES),
                         [](const ::testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

// Waits for the program's window and returns it (0 if none came).
Window wait_for_window(XSession &x)
{
    Window window = 0;
    wait_until([&] { return (window = x.program_window()) != 0; }, WINDOW_MS);
    return window;
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char *const FULLSCREEN_FAILED =
    "There was a problem, and the program was unable to setup the FULLSCREEN display. Try running the "
    "game in windowed mode by holding the shift key when booting up.\n\nAllegro Error:\nForced failure at 16 bits";
const char *const WINDOWED_FAILED =
    "There was a problem, and the program was unable to setup the WINDOWED display.\n\n"
    "Allegro Error:\nForced failure at 16 bits";

struct DisplayCase {
    const char *name;
    const char *settings;
    bool hold_shift;
    const char *fail_gfx;  // nullptr: the real library decides
    bool expect_window;    // a managed window rather than the full screen
    std::vector<std::string> attempts;
    int status;            // 0: the editor comes up; else the run ends with it
    const char *message;   // the message box's text when it ends
};

const DisplayCase DISPLAY_CASES[] = {
    {"Windowed", WINDOWED_EN, false, nullptr, true, {"windowed 32"}, 0, nullptr},
    {"FullScreen", FULL_SCREEN_EN, false, nullptr, false, {"fullscreen 32"}, 0, nullptr},
    {"ShiftHeldForcesWindow", FULL_SCREEN_EN, true, nullptr, true, {"windowed 32"}, 0, nullptr},
    {"FullScreenFallsBackTo16Bits", FULL_SCREEN_EN, false, "32", false, {"fullscreen 32", "fullscreen 16"}, 0,
     nullptr},
    {"WindowFallsBackTo16Bits", WINDOWED_EN, false, "32", true, {"windowed 32", "windowed 16"}, 0, nullptr},
    // No window is tried after full screen failed, nor the other way round.
    {"FullScreenFailsAtBothDepths", FULL_SCREEN_EN, false, "all", false, {"fullscreen 32", "fullscreen 16"}, 301,
     FULLSCREEN_FAILED},
    {"WindowFailsAtBothDepths", WINDOWED_EN, false, "all", true, {"windowed 32", "windowed 16"}, 302,
     WINDOWED_FAILED},
    {"ShiftHeldWindowFailsAtBothDepths", FULL_SCREEN_EN, true, "all", true, {"windowed 32", "windowed 16"}, 302,
     WINDOWED_FAILED},
};

void PrintTo(const DisplayCase &c, std::ostream *out)
{
    *out << c.name;
}

class DisplayStartup : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayStartup, TriesTheExpectedModesAndOpensOrEndsWithItsMessage)
{
    const DisplayCase &c = GetParam();
    XSession x;
    GameCopy game(c.settings);
    std::vector<std::string> env = {preload_env(), ASAN_PRELOAD_OK, "SHIM_GFX_LOG=" + game.path("gfx.log")};
    if (c.fail_gfx)
        env.push_back(std::string("SHIM_FAIL_GFX=") + c.fail_gfx);
    if (c.hold_shift)
        x.key_down("Shift_L");
    ProgramRun run = start_program(game, x.display_name(), env);

    if (c.status != 0) {
        std::optional<std::string> box = take_message_box(run.pid, WINDOW_MS);
        if (c.hold_shift)
            x.key_up("Shift_L");
        ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
        EXPECT_EQ(box->substr(0, strlen(c.message)), c.message);
        ASSERT_TRUE(run.wait_exit(EXIT_MS));
        // POSIX keeps the low 8 bits: 301 and 302 reach the shell as 45 and 46.
        EXPECT_EQ(*run.exit_status, c.status & 0xFF);
        EXPECT_EQ(read_lines(game.path("gfx.log")), c.attempts);
        EXPECT_EQ(sanitizer_reports(run.output()), "");
        return;
    }
    Window window = wait_for_window(x);
    if (c.hold_shift)
        x.key_up("Shift_L");
    ASSERT_NE(window, 0u) << run.output();
    EXPECT_EQ(x.window_is_override_redirect(window), !c.expect_window);
    EXPECT_EQ(read_lines(game.path("gfx.log")), c.attempts);

    // The editor runs there: the cell under the pointer lights up.
    EXPECT_TRUE(x.wait_for_cursor_at(100, 100));
    EXPECT_FALSE(take_message_box(run.pid, 0).has_value());
    run.stop();
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

INSTANTIATE_TEST_SUITE_P(Startup, DisplayStartup, ::testing::ValuesIn(DISPLAY_CASES),
                         [](const ::testing::TestParamInfo<DisplayCase> &info) { return info.param.name; });

// Where the arrow is looked for: well inside a cell, so the whole arrow (16
// pixels square) lies on the lit cell and the cell's corner stays clear.
constexpr int ARROW_X = 330;
constexpr int ARROW_Y = 234;
// How far up and left of the pointer the arrow is looked for: beyond the
// 32 pixels a picture's focus would move it.
constexpr int ARROW_SEARCH = 48;

// The first pixel, in reading order, of the square around (px, py) that
// differs from the editor's picture without a pointer: the lit cell under
// (px, py), black around it. For an arrow pointing up-left that is its tip.
// (-1, -1) if nothing is drawn there.
std::pair<int, int> first_drawn_pixel(XSession &x, int px, int py)
{
    const int cell_x = px / CELL * CELL, cell_y = py / CELL * CELL;
    const int left = px - ARROW_SEARCH, top = py - ARROW_SEARCH, side = 2 * ARROW_SEARCH;
    Screenshot shot = x.grab(left, top, side, side);
    const uint32_t lit = shot.at(cell_x - left, cell_y - top);
    for (int row = 0; row < side; row++)
        for (int col = 0; col < side; col++) {
            int sx = left + col, sy = top + row;
            bool in_cell = sx >= cell_x && sx < cell_x + CELL && sy >= cell_y && sy < cell_y + CELL;
            if (shot.at(col, row) != (in_cell ? lit : 0u))
                return {sx, sy};
        }
    return {-1, -1};
}

// Without its picture the pointer is the library's arrow, and the arrow's
// tip, its top-left pixel, stands where clicks land.
TEST(StartupInput, MissingPointerImageFallsBackToTheLibraryArrow)
{
    XSession x;
    GameCopy game(WINDOWED_EN);
    game.remove_file("system/images/mouse/pointer_01.bmp");
    ProgramRun run = start_program(game, x.display_name());
    ASSERT_NE(wait_for_window(x), 0u);
    EXPECT_TRUE(x.wait_for_cursor_at(200, 200));

    const std::pair<int, int> pointer = {ARROW_X, ARROW_Y};
    std::pair<int, int> tip;
    bool at_pointer = wait_until(
        [&] {
            // Once after start-up the library warps the X pointer to where it
            // last read it, undoing a move it has not read yet.
            if (x.pointer_position() != pointer) {
                x.move_pointer(ARROW_X + 1, ARROW_Y);
                x.move_pointer(ARROW_X, ARROW_Y);
                return false;
            }
            if ((tip = first_drawn_pixel(x, ARROW_X, ARROW_Y)) != pointer)
                return false;
            // Still there after two frames with the pointer at rest.
            x.wait_frames(2, "the pointer at rest");
            tip = first_drawn_pixel(x, ARROW_X, ARROW_Y);
            return tip == pointer && x.pointer_position() == pointer;
        },
        10000);
    printf("[ measured ] the arrow's tip at (%d, %d), the pointer at (%d, %d)\n", tip.first, tip.second, ARROW_X,
           ARROW_Y);
    EXPECT_TRUE(at_pointer) << "the arrow's tip is drawn at (" << tip.first << ", " << tip.second
                            << "), not at the pointer; the screen then: " << x.save_screen();

    run.stop();
    EXPECT_NE(run.output().find("system/images/mouse/pointer_01.bmp"), std::string::npos);
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

// The menu opens only on Escape, maybe after an hour of painting: its
// pictures are read before the editor's first frame, and a missing one ends
// the run there with the message the menu would have given.
struct MenuPictureCase {
    const char *name;
    const char *suffix;  // of the picture removed from the "big_01" set
};

void PrintTo(const MenuPictureCase &c, std::ostream *out)
{
    *out << c.name;
}

const MenuPictureCase MENU_PICTURE_CASES[] = {{"Up", "_u.png"}, {"Down", "_d.png"}, {"Hover", "_h.png"}};

// Where the pointer waits: an editor frame would light the cell under it.
constexpr int WAITING_X = 500;
constexpr int WAITING_Y = 400;

class MenuPictureMissing : public ::testing::TestWithParam<MenuPictureCase> {};

TEST_P(MenuPictureMissing, EndsTheRunBeforeTheEditorDraws)
{
    XSession x;
    GameCopy game(WINDOWED_EN);
    const std::string file = std::string("system/images/buttons/big_01") + GetParam().suffix;
    game.remove_file(file);
    x.move_pointer(WAITING_X, WAITING_Y);
    ProgramRun run = start_program(game, x.display_name());

    std::optional<MessageBox> box;
    wait_until([&] { return (box = find_message_box(run.pid)).has_value(); }, WINDOW_MS);
    ASSERT_TRUE(box.has_value()) << "no message box; output:\n" << run.output();
    const std::string message = "Cannot load the image " + file + ".";
    EXPECT_EQ(box->text.substr(0, message.size()), message);
    // The window keeps its last frame while the box waits: still black
    // around the pointer, no lit cell and no pointer drawn.
    const int cell_x = WAITING_X / CELL * CELL, cell_y = WAITING_Y / CELL * CELL;
    Screenshot around = x.grab(cell_x - CELL, cell_y - CELL, 3 * CELL, 3 * CELL);
    long drawn = std::count_if(around.pixels.begin(), around.pixels.end(), [](uint32_t p) { return p != 0; });
    EXPECT_EQ(drawn, 0) << "the editor drew before the message; the screen: " << x.save_screen();
    kill(box->pid, SIGTERM);
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(*run.exit_status, 1);
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

INSTANTIATE_TEST_SUITE_P(Startup, MenuPictureMissing, ::testing::ValuesIn(MENU_PICTURE_CASES),
                         [](const ::testing::TestParamInfo<MenuPictureCase> &info) { return info.param.name; });

TEST(StartupInput, OverlongSettingsWordIsHarmless)
{
    XSession x;
    // A 5000-character word, then real settings: the word is cut, not split.
    GameCopy game(std::string(5000, 'W') + "WindowedMode ON\nWindowedMode ON\nLanguage EN\n");
    ProgramRun run = start_program(game, x.display_name(), {preload_env(), ASAN_PRELOAD_OK});
    Window window = wait_for_window(x);
    ASSERT_NE(window, 0u) << run.output();
    EXPECT_FALSE(x.window_is_override_redirect(window));
    run.stop();
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

}  // namespace
