// The program at the edges of the desktop: a fatal message in full screen
// that the user can answer, the X server going away, ending signals at any
// moment, a signal the program was started ignoring, and a quiet start.
// Moments are random; the seed is printed so a failing run can be repeated
// (DESKTOP_SEED=n).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "harness.h"

namespace {

constexpr int DISPLAY_LOST_MS = 1000;  // from the server's death to the program's end
constexpr int SIGNAL_MS = 2000;        // from a signal to the program's end

using Clock = std::chrono::steady_clock;

unsigned seed_for(const char *test)
{
    const char *given = getenv("DESKTOP_SEED");
    unsigned seed = given ? static_cast<unsigned>(strtoul(given, nullptr, 10)) : std::random_device{}();
    std::cout << "[ seed     ] " << test << ": DESKTOP_SEED=" << seed << "\n";
    return seed;
}

// Where in its run the program is when something happens to it.
enum class Phase {
    START_UP,         // anywhere from exec to the first frame
    LANGUAGE_SCREEN,  // the language screen is up
    EDITOR,           // the editor runs and follows the mouse
    MENU,             // the editor menu is open
    MESSAGE_BOX,      // a fatal message box is up, the program waiting on it
};

struct PhaseCase {
    const char *name;
    Phase phase;
    const char *settings;
    int spread_ms;  // the moment falls this long after the phase is reached, at most
};

void PrintTo(const PhaseCase &c, std::ostream *out)
{
    *out << c.name;
}

const PhaseCase START_UP = {"StartUp", Phase::START_UP, NO_LANGUAGE, 1500};
const PhaseCase LANGUAGE_SCREEN = {"LanguageScreen", Phase::LANGUAGE_SCREEN, NO_LANGUAGE, 1000};
const PhaseCase EDITOR = {"Editor", Phase::EDITOR, WINDOWED_EN, 1000};
const PhaseCase MENU = {"Menu", Phase::MENU, WINDOWED_EN, 1000};

// Drives the program to the phase; false (with the reason added) if it
// never got there.
bool reach(XSession &x, ProgramRun &run, Phase phase)
{
    switch (phase) {
    case Phase::START_UP:
        return true;
    case Phase::LANGUAGE_SCREEN:
        return wait_for_language_screen(x, run);
    case Phase::EDITOR:
    case Phase::MENU:
        if (!x.wait_for_cursor_at(REST_X, REST_Y, START_MS)) {
            ADD_FAILURE() << "no editor; output:\n" << run.output();
            return false;
        }
        return phase == Phase::EDITOR || open_editor_menu(x, run);
    case Phase::MESSAGE_BOX:
        if (!wait_until([&] { return find_message_box(run.pid).has_value(); }, START_MS)) {
            ADD_FAILURE() << "no message box; output:\n" << run.output();
            return false;
        }
        return true;
    }
    return false;
}

// Whether `pid` runs the program itself yet, rather than what starts it.
bool runs_the_program(pid_t pid)
{
    char target[4096];
    ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return length > 0 && std::string(target, length) == MAP_EDITOR_PATH;
}

// On a screen larger than 640 x 480 full screen is a black window over
// the whole screen with the picture in its middle.
constexpr int LARGE_W = 1280;
constexpr int LARGE_H = 1024;
constexpr int PICTURE_X = (LARGE_W - 640) / 2;
constexpr int PICTURE_Y = (LARGE_H - 480) / 2;

// The mapped top-level window that bypasses the window manager and covers
// the whole large screen, or 0 while there is none.
Window full_screen_window(XSession &x)
{
    Window root, parent;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x.display(), children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
            a.x == 0 && a.y == 0 && a.width == LARGE_W && a.height == LARGE_H)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// Shortest and longest of the times seen, for the test's output.
struct Spread {
    int least = 1 << 30;
    int most = 0;
    void add(int ms)
    {
        least = std::min(least, ms);
        most = std::max(most, ms);
    }
};

// With WindowedMode OFF the window grabs keyboard and pointer; before its
// message the program must let go of them, or the box can never be
// answered and the user is locked out of the whole display.
TEST(Desktop, FullScreenMessageBoxTakesReturn)
{
    XSession x(LARGE_W, LARGE_H);
    GameCopy game(FULL_SCREEN_NO_LANGUAGE);
    ProgramRun run = start_program(game, x.display_name());

    ASSERT_TRUE(wait_until([&] { return full_screen_window(x) != 0; }, START_MS)) << "no full screen\n"
                                                                                   << run.output();
    const int english_x = PICTURE_X + ENGLISH_BUTTON.centre_x(), english_y = PICTURE_Y + ENGLISH_BUTTON.centre_y();
    ASSERT_TRUE(wait_until([&] { return x.grab(english_x, english_y, 1, 1).at(0, 0) != 0; }, START_MS))
        << "no language screen; output:\n"
        << run.output();

    // Held until the box shows, so no frame can miss it.
    x.key_down("Escape");
    Window box = 0;
    bool shown = wait_until([&] { return (box = x.window_of_class("Xmessage")) != 0; }, START_MS);
    x.key_up("Escape");
    ASSERT_TRUE(shown) << "no message box; output:\n" << run.output();
    std::optional<MessageBox> message = find_message_box(run.pid);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text.rfind("Cannot find the system/text/XX/map_editor.txt file.", 0), 0u) << message->text;
    EXPECT_EQ(full_screen_window(x), 0u) << "the full-screen window still covers the display";

    ASSERT_TRUE(answer_message_box(x, run.pid, 0).has_value());
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running after its box was answered";
    EXPECT_EQ(*run.exit_status, 255);
    // The library prints the text when the box ended any other way than OK.
    EXPECT_EQ(run.output(), "");
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

// The X server dies (a crash, a dropped remote session) wherever the
// program is; each time it must end at once with 102 and one line.
class DisplayLost : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(DisplayLost, EndsWithItsStatusWithinASecond)
{
    constexpr int KILLS = 7;
    const PhaseCase &c = GetParam();
    std::mt19937 random(seed_for(c.name));
    GameCopy game(c.settings);
    Spread times;
    for (int i = 0; i < KILLS; i++) {
        XSession x;
        ProgramRun run = start_program(game, x.display_name());
        ASSERT_TRUE(reach(x, run, c.phase));
        int delay = static_cast<int>(random() % c.spread_ms);
        SCOPED_TRACE("kill " + std::to_string(i) + ", " + std::to_string(delay) + " ms into " + c.name);
        sleep_ms(delay);
        Clock::time_point killed = Clock::now();
        x.kill_server();
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "hung after losing the display; output:\n" << run.output();
        int ms = ms_since(killed);
        times.add(ms);
        EXPECT_EQ(run.killed_by, 0) << "ended by signal " << run.killed_by << "; output:\n" << run.output();
        EXPECT_EQ(*run.exit_status, 102) << run.output();
        EXPECT_LE(ms, DISPLAY_LOST_MS);
        EXPECT_EQ(run.output(), "Lost the connection to the display.\n");
    }
    std::cout << "[ measured ] " << c.name << ": " << KILLS << " server kills, ended in " << times.least << " to "
              << times.most << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Desktop, DisplayLost, ::testing::Values(LANGUAGE_SCREEN, EDITOR, MENU),
                         [](const ::testing::TestParamInfo<PhaseCase> &info) { return info.param.name; });

// SIGTERM at any moment ends the program as killed by SIGTERM, never by
// SIGABRT or SIGSEGV from the library's own handler, and promptly.
class Terminated : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(Terminated, EndsAsKilledBySigterm)
{
    constexpr int SIGNALS = 5;
    const PhaseCase &c = GetParam();
    std::mt19937 random(seed_for(c.name));
    XSession x;
    GameCopy game(c.settings);
    Spread times;
    for (int i = 0; i < SIGNALS; i++) {
        ProgramRun run = start_program(game, x.display_name());
        ASSERT_TRUE(reach(x, run, c.phase));
        int delay = static_cast<int>(random() % c.spread_ms);
        SCOPED_TRACE("SIGTERM " + std::to_string(i) + ", " + std::to_string(delay) + " ms into " + c.name);
        sleep_ms(delay);
        Clock::time_point sent = Clock::now();
        kill(run.pid, SIGTERM);
        ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running; output:\n" << run.output();
        int ms = ms_since(sent);
        times.add(ms);
        EXPECT_EQ(run.killed_by, SIGTERM) << "status " << *run.exit_status << "; output:\n" << run.output();
        EXPECT_LE(ms, SIGNAL_MS);
        EXPECT_EQ(sanitizer_reports(run.output()), "");
        // The start-up phase may leave the display half set; wait for no window before the next run.
        wait_until([&] { return x.program_window() == 0; }, EXIT_MS);
    }
    std::cout << "[ measured ] " << c.name << ": " << SIGNALS << " SIGTERMs, ended in " << times.least << " to "
              << times.most << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Desktop, Terminated, ::testing::Values(START_UP, LANGUAGE_SCREEN, EDITOR, MENU),
                         [](const ::testing::TestParamInfo<PhaseCase> &info) { return info.param.name; });

// Every ending signal ends the program as killed by that signal, from its
// frames and from a message box it waits on.
struct SignalCase {
    const char *name;
    int signal_number;
    Phase phase;
    const char *settings;
};

const SignalCase SIGNAL_CASES[] = {
    {"SIGINT in the editor", SIGINT, Phase::EDITOR, WINDOWED_EN},
    {"SIGHUP in the menu", SIGHUP, Phase::MENU, WINDOWED_EN},
    {"SIGQUIT on the language screen", SIGQUIT, Phase::LANGUAGE_SCREEN, NO_LANGUAGE},
    {"SIGTERM while a message box waits", SIGTERM, Phase::MESSAGE_BOX, "WindowedMode ON\nLanguage FR\n"},
};

TEST(Desktop, EachEndingSignalEndsItAsKilledByThatSignal)
{
    XSession x;
    for (const SignalCase &c : SIGNAL_CASES) {
        SCOPED_TRACE(c.name);
        GameCopy game(c.settings);
        ProgramRun run = start_program(game, x.display_name());
        ASSERT_TRUE(reach(x, run, c.phase));
        std::optional<MessageBox> box = find_message_box(run.pid);
        Clock::time_point sent = Clock::now();
        kill(run.pid, c.signal_number);
        bool ended = run.wait_exit(EXIT_MS);
        int ms = ms_since(sent);
        // The box outlives the program; it is the user's to close.
        if (box)
            kill(box->pid, SIGTERM);
        ASSERT_TRUE(ended) << "still running; output:\n" << run.output();
        EXPECT_EQ(run.killed_by, c.signal_number) << "status " << *run.exit_status << "; output:\n" << run.output();
        EXPECT_LE(ms, SIGNAL_MS);
        EXPECT_EQ(sanitizer_reports(run.output()), "");
        std::cout << "[ measured ] " << c.name << ": ended in " << ms << " ms\n";
    }
}

// A script that starts the program in the background with SIGINT ignored
// means it: SIGINT at start-up, in the editor and in the menu changes
// nothing, and the program still quits normally.
TEST(Desktop, SigintIgnoredAtStartStaysIgnored)
{
    XSession x;
    GameCopy game(WINDOWED_EN);
    // The shell's trap sets the disposition to ignored, and exec keeps it.
    ProgramRun run = start_process("/bin/sh", {"-c", "trap '' INT; exec \"$0\"", MAP_EDITOR_PATH}, game.dir,
                                   game.path("program_output.txt"), x.display_name(), {});
    auto interrupt = [&](const char *where) {
        kill(run.pid, SIGINT);
        ASSERT_FALSE(run.wait_exit(300)) << "SIGINT " << where << " ended it with status " << *run.exit_status;
    };
    ASSERT_TRUE(wait_until([&] { return runs_the_program(run.pid); }, START_MS));
    interrupt("at start-up");
    ASSERT_TRUE(reach(x, run, Phase::EDITOR));
    interrupt("in the editor");
    // Still drawing frames: the cursor follows the pointer to another cell.
    EXPECT_TRUE(x.wait_for_cursor_at(REST_X - 64, REST_Y, START_MS));
    ASSERT_TRUE(reach(x, run, Phase::MENU));
    interrupt("in the menu");
    ASSERT_TRUE(click_quit(x, run));
    EXPECT_EQ(run.killed_by, 0);
    EXPECT_EQ(*run.exit_status, 0);
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

// No sound device here: a start and a Quit print nothing at all.
TEST(Desktop, NormalRunPrintsNothing)
{
    XSession x;
    GameCopy game(WINDOWED_EN);
    ProgramRun run = start_program(game, x.display_name());
    ASSERT_TRUE(reach(x, run, Phase::MENU));
    ASSERT_TRUE(click_quit(x, run));
    EXPECT_EQ(*run.exit_status, 0);
    EXPECT_EQ(run.output(), "");
}

}  // namespace
