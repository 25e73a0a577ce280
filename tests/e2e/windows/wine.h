// The Windows program under Wine, for the end-to-end tests: one Wine prefix
// for the whole test run, the program started with `wine`, its window found
// on a larger screen, and its message boxes read and answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

// Windowed modes need a screen larger than the framed window: the library
// centres it there.
constexpr int WINE_SCREEN_W = 1024;
constexpr int WINE_SCREEN_H = 768;

// The WM_CLASS class of the program's windows under Wine: its own and its
// message boxes.
const char *const WINE_PROGRAM_CLASS = "map_editor.exe";

// How long from Quit, or from answering a message box, to the end of the
// process: at once, as on Linux.
constexpr int WINE_EXIT_MS = 500;

// Ends the prefix's Wine server and every Wine process of it. The server
// outlives its last program by a few seconds and keeps the display it
// started on (and that display's size, which decides whether a window
// fits), so each test's program must start a server of its own.
void end_wine_server();

// Starts the Windows editor under Wine in the game copy on the session's
// display, with a Wine server of its own. `wine_args` go before the program
// (for a virtual desktop).
ProgramRun start_windows_program(const GameCopy &game, const XSession &x,
                                 const std::vector<std::string> &wine_args = {},
                                 const std::vector<std::string> &extra_env = {});

// Waits for the program's window and makes its top-left corner the
// session's origin, so the tests address the picture as on Linux. False,
// with a failed test, if no window shows in time.
bool follow_wine_window(XSession &x, const ProgramRun &run);

// The text of the first message box the program showed, from Wine's trace
// in its output, once it shows; nullopt if none in timeout_ms.
std::optional<std::string> wine_message_box_text(XSession &x, const ProgramRun &run, int timeout_ms);

// Answers the message box on screen with Return, the pointer over it (the
// box then has the input without being given the X focus, which hangs the
// library at exit). False, with a failed test, if there is no box.
bool answer_wine_message_box(XSession &x);

// What the program printed itself: its output without Wine's trace lines,
// line ends as LF.
std::string program_lines(const ProgramRun &run);
