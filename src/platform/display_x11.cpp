// The X display: keyboard query, the window's name, icon and owner for the
// desktop, the program's own connection held while the library starts, and
// the exit when the connection is lost.
#include "platform/display.h"

#include <allegro.h>
#include <xalleg.h>  // the library's X window and its naming call

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/elapsed.h"        // ms_between
#include "platform/fatal.h"          // EXIT_DISPLAY_LOST
#include "platform/signals.h"        // the exit paths put in place around allegro_init
#include "platform/window_icon.xpm"  // window_icon_xpm, drawn by tools/make_icon.py

// The library reads its window icon from here; no header declares it.
extern "C" void *allegro_icon;

const char *const WINDOW_INSTANCE = "brindlewick-map-editor";
const char *const WINDOW_CLASS = "Brindlewick-map-editor";

namespace {

const char DISPLAY_LOST_LINE[] = "Lost the connection to the display.\n";

// Set by the first start_library: a second try after a failed one would
// print the failure again and take another second on a missing display.
bool library_start_tried = false;

// Where the lost-display line goes: the real standard error, which our own
// connection's tries point elsewhere for a moment.
std::atomic<int> lost_line_fd{STDERR_FILENO};

// Our own connection is tried this many times this far apart before the
// library connects: enough for a server to finish a reset, and no more
// tries once this long has been spent waiting between them, so a display
// that refuses or does not exist costs a second at most. Time inside a try
// is not counted: a slow try reached a server that answers, and a reset
// that drops it is what the next try is for.
constexpr int CONNECT_TRIES = 10;
constexpr long CONNECT_PAUSE_MS = 100;
constexpr long CONNECT_GIVE_UP_MS = 1000;

bool keycode_down(Display *display, const char (&keys)[32], KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

// Runs on whichever thread found the connection gone; Xlib would call exit
// after it, and the library's exit routine then waits for the X lock that
// this thread may hold.
int on_display_lost(Display *)
{
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (!reported.test_and_set()) {
        ssize_t written = write(lost_line_fd, DISPLAY_LOST_LINE, sizeof DISPLAY_LOST_LINE - 1);
        (void)written;
        _exit(EXIT_DISPLAY_LOST);
    }
    // Another thread is writing the line and ending the process.
    for (;;)
        pause();
}

// A connection of our own, held while the library opens its own. A server
// resets when its last fully connected client leaves and then drops every
// connection still in its handshake; with ours counted, a short-lived
// client leaving cannot do that to the library's. Ours may itself be
// dropped that way, so it is tried again. Null when no display answers or
// DISPLAY names none.
Display *open_own_connection()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    // A server that refuses us sends its reason, which Xlib prints on every
    // try; the library's own try after a failed last one prints it once.
    int saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_stderr >= 0 && null >= 0) {
        lost_line_fd = saved_stderr;
        dup2(null, STDERR_FILENO);
    }
    Display *display = nullptr;
    long waited_ms = 0;
    for (int tries = 1; !(display = XOpenDisplay(name)); tries++) {
        if (tries == CONNECT_TRIES || waited_ms >= CONNECT_GIVE_UP_MS)
            break;
        struct timespec before, after, pause = {0, CONNECT_PAUSE_MS * 1000000L};
        clock_gettime(CLOCK_MONOTONIC, &before);
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        clock_gettime(CLOCK_MONOTONIC, &after);
        waited_ms += ms_between(before, after);
    }
    if (saved_stderr >= 0 && null >= 0)
        dup2(saved_stderr, STDERR_FILENO);
    lost_line_fd = STDERR_FILENO;
    if (saved_stderr >= 0)
        close(saved_stderr);
    if (null >= 0)
        close(null);
    return display;
}

// One line on standard error naming the display the library could not
// start on; the library's own message says nothing of it.
void report_display_tried(bool connected)
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        fputs("No display to open: DISPLAY is not set.\n", stderr);
    else if (!connected)
        fprintf(stderr, "Cannot open the display \"%s\".\n", name);
    else
        fprintf(stderr, "The display \"%s\" opened, but the library could not start on it.\n", name);
}

// Closes our connection once the library has its own. When the library
// failed, one round trip first tells a server that died meanwhile (the run
// then ends as a lost display) from one that refused the library.
void release_own_connection(Display *own, int library_result)
{
    if (!own)
        return;
    if (library_result != 0)
        XSync(own, False);
    XCloseDisplay(own);
}

}  // namespace

bool system_shift_held()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    bool held = keycode_down(display, keys, XK_Shift_L) || keycode_down(display, keys, XK_Shift_R);
    XCloseDisplay(display);
    return held;
}

void name_window_for_desktop()
{
    xwin_set_window_name(WINDOW_INSTANCE, WINDOW_CLASS);
    allegro_icon = window_icon_xpm;
}

void tie_window_to_process()
{
    // The managed window is the one a dock sees; full screen adds another
    // that bypasses the window manager.
    Window window = _xwin.wm_window;
    // A process id means something only on its own host.
    // The longest host name and its end: gethostname fails, rather than
    // cut it, on a name with no room.
    char host[HOST_NAME_MAX + 1] = {};
    if (!_xwin.display || !window || gethostname(host, sizeof host) != 0)
        return;
    host[HOST_NAME_MAX] = '\0';
    char *names[] = {host};
    unsigned long pid = static_cast<unsigned long>(getpid());
    // The library's input thread shares this connection.
    XLOCK();
    XTextProperty machine;
    if (XStringListToTextProperty(names, 1, &machine)) {
        XSetWMClientMachine(_xwin.display, window, &machine);
        XFree(machine.value);
        Atom pid_atom = XInternAtom(_xwin.display, "_NET_WM_PID", False);
        XChangeProperty(_xwin.display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&pid), 1);
        XFlush(_xwin.display);
    }
    XUNLOCK();
}

int start_library()
{
    library_start_tried = true;
    // Before the first connection: a server that closes a connection in its
    // handshake must fail the write, not end the process, and a display
    // lost while the library starts ends the run as it does later.
    prepare_signal_exits();
    XSetIOErrorHandler(on_display_lost);
    // The ending signals still have their start-up disposition here: one
    // that comes during the tries ends the process at once as itself.
    Display *own = open_own_connection();

    hold_ending_signals();
    int result = allegro_init();
    take_ending_signals();

    // Past the signals: a stopped server blocks the round trip, and the
    // watchdog must then be able to end the run.
    release_own_connection(own, result);
    if (result != 0)
        report_display_tried(own != nullptr);
    return result;
}

void ensure_library_started()
{
    if (!system_driver && !library_start_tried)
        start_library();
}
