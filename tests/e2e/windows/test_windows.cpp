// The Windows program under Wine, driven as a user drives it: the first
// run's language screen, English, a tile painted, the menu and Quit, each
// screen compared pixel for pixel with the Linux program's at the same
// step; the fatal messages as Windows message boxes and their statuses; a
// settings file with CR LF line ends; a refused picture's reason on
// standard error; full screen inside a Wine virtual desktop; and how soon
// the process ends after Quit and after a message box, run after run.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/shared.h"
#include "expected.h"
#include "harness.h"
#include "windows/wine.h"

namespace {

const Rect WHOLE_SCREEN = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Runs after which the time to the end is judged: a slow end that comes
// now and then shows within this many.
constexpr int ENDINGS_TIMED = 20;

class OnWindows : public ::testing::Test {
protected:
    void launch(const std::string &settings_text)
    {
        game = std::make_unique<GameCopy>(settings_text);
        run = start_windows_program(*game, x);
        ASSERT_TRUE(follow_wine_window(x, run));
    }

    void TearDown() override { run.stop(); }

    void click_at(XSession &session, int px, int py)
    {
        session.move_pointer(px, py);
        session.click(1);
    }

    // Clicks Quit in the open menu; the milliseconds from the button's
    // release to the end of the process, or -1 if it did not end.
    int quit_and_time(const std::string &what)
    {
        auto lit = [&] { return x.grab(QUIT_PICTURE_X, QUIT_BUTTON.centre_y(), 1, 1).at(0, 0) != 0; };
        EXPECT_TRUE(wait_until(lit, START_MS)) << what << ": the menu did not open";
        point_at(x, CAPTION_X, QUIT_BUTTON.centre_y());
        x.button_down(1);
        auto released = std::chrono::steady_clock::now();
        x.button_up(1);
        if (!run.wait_exit(EXIT_MS)) {
            ADD_FAILURE() << what << ": still running after Quit; output:\n" << run.output();
            return -1;
        }
        int ms = ms_since(released);
        EXPECT_EQ(run.exit_status, 0) << what;
        return ms;
    }

    XSession x{WINE_SCREEN_W, WINE_SCREEN_H};
    std::unique_ptr<GameCopy> game;
    ProgramRun run;
};

// The Linux program at the same step, in its own 640 x 480 server: what the
// Windows one must show.
struct LinuxTwin {
    explicit LinuxTwin(const std::string &settings_text) : game(settings_text)
    {
        run = start_program(game, x.display_name());
        EXPECT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    }
    ~LinuxTwin() { run.stop(); }

    XSession x;
    GameCopy game;
    ProgramRun run;
};

// Both programs with the pointer at rest until the Windows screen shows what
// the Linux one does.
bool same_screens(XSession &windows, XSession &linux_x, const std::string &what)
{
    if (!point_at(windows, REST_X, REST_Y) || !point_at(linux_x, REST_X, REST_Y))
        return false;
    Screenshot expected = linux_x.grab();
    return wait_for_screen(
        windows, what + " as on Linux", [&] { return differences_on_screen(windows, expected, WHOLE_SCREEN); },
        WAIT_MS);
}

TEST_F(OnWindows, FirstRunDrawsEveryScreenAsOnLinuxAndQuitEndsWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(launch(NO_LANGUAGE));
    LinuxTwin twin(NO_LANGUAGE);
    ASSERT_TRUE(wait_for_language_screen(x, run));
    ASSERT_TRUE(wait_for_language_screen(twin.x, twin.run));
    EXPECT_TRUE(same_screens(x, twin.x, "the language screen"));

    // The same steps on both: English, tile 3 painted at (3, 2), the menu.
    for (XSession *session : {&x, &twin.x}) {
        click_at(*session, ENGLISH_BUTTON.centre_x(), ENGLISH_BUTTON.centre_y());
        ASSERT_TRUE(session->wait_for_cursor_at(REST_X, REST_Y));
        for (int i = 0; i < 3; i++)
            session->tap_key("Right");
        click_at(*session, cell_centre(3), cell_centre(2));
    }
    Screenshot painted = map_with_tile(3, 2, 3);
    const Rect above_rest = {0, 0, SCREEN_WIDTH, RESTING_TOP};
    ASSERT_TRUE(point_at(x, REST_X, REST_Y));
    EXPECT_TRUE(wait_for_screen(
        x, "tile 3 painted at (3, 2)", [&] { return differences_on_screen(x, painted, above_rest); }, WAIT_MS));
    EXPECT_TRUE(same_screens(x, twin.x, "the editor with its painted tile"));

    for (XSession *session : {&x, &twin.x})
        session->tap_key("Escape");
    EXPECT_TRUE(same_screens(x, twin.x, "the menu over the darkened map"));

    int ms = quit_and_time("Quit");
    EXPECT_GE(ms, 0);
}

TEST_F(OnWindows, QuitEndsTheProcessAtOnceEveryTime)
{
    int slowest = 0;
    for (int i = 1; i <= ENDINGS_TIMED; i++) {
        const std::string what = "run " + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(launch(WINDOWED_EN));
        ASSERT_TRUE(x.wait_for_cursor_at(REST_X, REST_Y)) << what;
        x.tap_key("Escape");
        int ms = quit_and_time(what);
        ASSERT_GE(ms, 0) << what;
        EXPECT_LE(ms, WINE_EXIT_MS) << what << " ended " << ms << " ms after Quit";
        slowest = std::max(slowest, ms);
    }
    RecordProperty("slowest_end_ms", slowest);
}

// A fatal start as a user on Windows meets it: the message in a box, the
// process ended at once once it is answered, the status (as the shell sees
// it, modulo 256).
struct FatalCase {
    const char *name;
    std::function<void(const GameCopy &)> damage;
    const char *settings;
    const char *message;
    int status;
};

void PrintTo(const FatalCase &c, std::ostream *out)
{
    *out << c.name;
}

const FatalCase FATAL_CASES[] = {
    {"NoSettingsFile", [](const GameCopy &g) { g.remove_file("data/settings.ini"); }, WINDOWED_EN,
     "Cannot find the settings.ini file, or it may be corrupt.", 255},
    {"NoTileset", [](const GameCopy &g) { g.remove_file("system/images/tilesets/001.png"); }, WINDOWED_EN,
     "Cannot find the map tiles requested.\nsystem/images/tilesets/001.bmp does not appear to exist.\n\n"
     "Currently, the engine is not able to handle this error.",
     1},
    {"NoCaptionsForTheLanguage", [](const GameCopy &) {}, "WindowedMode ON\nLanguage FR\n",
     "Cannot find the system/text/FR/map_editor.txt file.  Check and make sure that it is present.", 255},
};

class FatalOnWindows : public OnWindows, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalOnWindows, ShowsItsMessageBoxAndEndsAtOnceWithItsStatus)
{
    const FatalCase &c = GetParam();
    game = std::make_unique<GameCopy>(c.settings);
    c.damage(*game);
    x.set_message_box_class(WINE_PROGRAM_CLASS);
    run = start_windows_program(*game, x);
    std::optional<std::string> text = wine_message_box_text(x, run, WINDOW_MS);
    ASSERT_TRUE(text) << "no message box; output:\n" << run.output();
    EXPECT_EQ(*text, c.message);
    ASSERT_TRUE(answer_wine_message_box(x));
    auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running after the box was answered";
    // One run of each path, with room for a busy moment; the limit itself
    // is held over many runs below.
    EXPECT_LE(ms_since(answered), WINE_EXIT_MS + 100);
    EXPECT_EQ(run.exit_status, c.status);
}

INSTANTIATE_TEST_SUITE_P(OnWindows, FatalOnWindows, ::testing::ValuesIn(FATAL_CASES),
                         [](const ::testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

TEST_F(OnWindows, MessageBoxAnsweredEndsTheProcessAtOnceEveryTime)
{
    int slowest = 0;
    for (int i = 1; i <= ENDINGS_TIMED; i++) {
        const std::string what = "run " + std::to_string(i);
        game = std::make_unique<GameCopy>(WINDOWED_EN);
        game->remove_file("system/images/tilesets/001.png");
        x.set_message_box_class(WINE_PROGRAM_CLASS);
        run = start_windows_program(*game, x);
        ASSERT_TRUE(wine_message_box_text(x, run, WINDOW_MS)) << what << ": no message box";
        ASSERT_TRUE(answer_wine_message_box(x)) << what;
        auto answered = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << what << ": still running after the box was answered";
        int ms = ms_since(answered);
        EXPECT_LE(ms, WINE_EXIT_MS) << what << " ended " << ms << " ms after the box was answered";
        EXPECT_EQ(run.exit_status, 1) << what;
        slowest = std::max(slowest, ms);
    }
    RecordProperty("slowest_end_ms", slowest);
}

TEST_F(OnWindows, SettingsWithCrLfLineEndsAreReadAsWithLf)
{
    // Windowed, English and the overlay on: a window, no language screen,
    // the frame rate shown from the first frame.
    ASSERT_NO_FATAL_FAILURE(launch("WindowedMode ON\r\nDebugMode ON\r\nLanguage EN\r\n"));
    ASSERT_TRUE(x.wait_for_cursor_at(REST_X, REST_Y)) << run.output();
    EXPECT_TRUE(wait_until([&] { return overlay_fps(x) >= 0; }, WAIT_MS)) << "no frame-rate overlay";
    x.tap_key("Escape");
    EXPECT_GE(quit_and_time("Quit"), 0);
}

TEST_F(OnWindows, RefusedPictureNamesItsReasonOnStandardError)
{
    const std::string file = "system/images/tilesets/001.png";
    game = std::make_unique<GameCopy>(WINDOWED_EN);
    // A PNG cut inside its header: named, refused, never drawn.
    game->write_file(file, read_file(game->path(file)).substr(0, 20));
    x.set_message_box_class(WINE_PROGRAM_CLASS);
    run = start_windows_program(*game, x);
    std::optional<std::string> text = wine_message_box_text(x, run, WINDOW_MS);
    ASSERT_TRUE(text) << "no message box; output:\n" << run.output();
    EXPECT_EQ(*text, "Cannot load the image " + file + ".  Check and make sure that it is present and readable.");
    EXPECT_NE(program_lines(run).find("Cannot load the image " + file + ": "), std::string::npos)
        << "no reason line; the program printed:\n" << program_lines(run);
    ASSERT_TRUE(answer_wine_message_box(x));
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(run.exit_status, 1);
}

// Full screen needs a display mode Xvfb cannot switch to; a Wine virtual
// desktop of 640 x 480 gives it one, filling this 640 x 480 screen. The
// program then reads the mouse as relative motion from the middle of the
// screen, so the test follows the cell it lights rather than placing the
// pointer.
TEST(OnWindowsFullScreen, RunsInsideAVirtualDesktopWithMouseAndKeys)
{
    XSession x;
    GameCopy game(FULL_SCREEN_EN);
    ProgramRun run = start_windows_program(game, x, {"explorer", "/desktop=brindlewick-e2e,640x480"});
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    // The editor's black map with the middle cell lit, not the desktop's
    // own colour.
    const int centre_x = cell_centre(VIEW_COLUMNS / 2), centre_y = cell_centre(VIEW_ROWS / 2);
    auto lit = [&](int px, int py) { return x.grab(px / CELL * CELL, py / CELL * CELL, 1, 1).at(0, 0) != 0; };
    auto map_shown = [&] { return x.grab(0, 0, 1, 1).at(0, 0) == 0 && lit(centre_x, centre_y); };
    ASSERT_TRUE(wait_until(map_shown, START_MS)) << "no editor in full screen; the screen: " << x.save_screen();
    EXPECT_TRUE(wait_until(
        [&] {
            x.warp_pointer_by(2 * CELL, 0);
            x.warp_pointer_by(-2 * CELL, 0);
            x.warp_pointer_by(2 * CELL, 0);
            return !lit(centre_x, centre_y);
        },
        WAIT_MS))
        << "the lit cell does not follow the mouse; the screen: " << x.save_screen();
    ASSERT_TRUE(open_editor_menu(x, run));
    x.tap_key("Escape");
    EXPECT_TRUE(wait_until([&] { return x.grab(QUIT_PICTURE_X, QUIT_BUTTON.centre_y(), 1, 1).at(0, 0) == 0; }, WAIT_MS))
        << "the menu did not close; the screen: " << x.save_screen();
    run.stop();
}

}  // namespace
