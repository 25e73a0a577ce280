// Running the Windows program under Wine for the end-to-end tests.
// GoogleTest before Xlib (through the harness), whose macros clash with it.
#include <gtest/gtest.h>

#include "windows/wine.h"

#include <X11/Xlib.h>

#include <sstream>

#include "app/shared.h"  // SCREEN_WIDTH, SCREEN_HEIGHT

void end_wine_server()
{
    ProgramRun server = start_process("/usr/bin/env", {std::string("WINEPREFIX=") + WINE_PREFIX_DIR, "wineserver", "-k"},
                                      "/", "/dev/null", "", {});
    if (!server.wait_exit(EXIT_MS))
        ADD_FAILURE() << "the Wine server did not end";
}

ProgramRun start_windows_program(const GameCopy &game, const XSession &x, const std::vector<std::string> &wine_args,
                                 const std::vector<std::string> &extra_env)
{
    end_wine_server();
    // wine_run.sh sets up the test run's prefix and becomes Wine itself, so
    // the process started is the program's.
    std::vector<std::string> args = {WINE_PREFIX_DIR};
    args.insert(args.end(), wine_args.begin(), wine_args.end());
    args.push_back(WINDOWS_EDITOR_PATH);
    // Every message box's text goes to the output, where the tests read it.
    std::vector<std::string> env = {"WINEDEBUG=-all,trace+msgbox"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return start_process(WINE_RUN, args, game.dir, game.path("program_output.txt"), x.display_name(), env);
}

bool follow_wine_window(XSession &x, const ProgramRun &run)
{
    x.set_message_box_class(WINE_PROGRAM_CLASS);
    x.set_program_class(WINE_PROGRAM_CLASS);
    Window window = 0;
    if (!wait_until([&] { return (window = x.program_window()) != 0; }, START_MS)) {
        ADD_FAILURE() << "no 640 x 480 window; output:\n" << run.output();
        return false;
    }
    int left = 0, top = 0;
    Window child;
    XWindowAttributes attributes;
    XGetWindowAttributes(x.display(), window, &attributes);
    XTranslateCoordinates(x.display(), window, DefaultRootWindow(x.display()), 0, 0, &left, &top, &child);
    // Wine's own frame: the same border on the left, right and bottom, the
    // caption above.
    const int border = (attributes.width - SCREEN_WIDTH) / 2;
    x.set_origin(left + border, top + attributes.height - SCREEN_HEIGHT - border);
    return true;
}

namespace {

// The text of a Wine debug string, L"..." with C escapes.
std::string unescape(const std::string &quoted)
{
    std::string text;
    for (size_t i = 0; i < quoted.size(); i++) {
        char c = quoted[i];
        if (c == '\\' && i + 1 < quoted.size()) {
            char next = quoted[++i];
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            text += c;
        }
    }
    return text;
}

constexpr const char BOX_TRACE[] = "trace:msgbox:MSGBOX_OnInit L\"";

}  // namespace

std::optional<std::string> wine_message_box_text(XSession &x, const ProgramRun &run, int timeout_ms)
{
    std::optional<std::string> text;
    wait_until(
        [&] {
            if (!x.message_box())
                return false;
            std::string output = run.output();
            size_t at = output.find(BOX_TRACE);
            if (at == std::string::npos)
                return false;
            at += sizeof BOX_TRACE - 1;
            size_t end = output.find("\"\n", at);
            if (end == std::string::npos)
                end = output.find("\"\r\n", at);
            if (end == std::string::npos)
                return false;
            text = unescape(output.substr(at, end - at));
            return true;
        },
        timeout_ms);
    return text;
}

bool answer_wine_message_box(XSession &x)
{
    Window box = x.message_box();
    if (!box) {
        ADD_FAILURE() << "no message box to answer";
        return false;
    }
    XWindowAttributes attributes;
    int left = 0, top = 0;
    Window child;
    XGetWindowAttributes(x.display(), box, &attributes);
    XTranslateCoordinates(x.display(), box, DefaultRootWindow(x.display()), 0, 0, &left, &top, &child);
    // The session counts from the program's window; the box stands elsewhere.
    x.move_pointer_on_screen(left + attributes.width / 2, top + attributes.height / 2);
    sleep_ms(200);
    x.key_down("Return");
    sleep_ms(100);
    x.key_up("Return");
    return true;
}

std::string program_lines(const ProgramRun &run)
{
    std::istringstream in(run.output());
    std::string line, kept;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Wine's trace lines: "0024:trace:msgbox:..." and the like.
        if (line.find(":trace:") != std::string::npos || line.find(":fixme:") != std::string::npos ||
            line.find(":err:") != std::string::npos)
            continue;
        kept += line + "\n";
    }
    return kept;
}
