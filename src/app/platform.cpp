// X keyboard query, the window's name, icon and owner for the desktop, the
// exit paths for a lost display and for ending signals, the sound library's
// error output and the allocator's arenas.
#include "app/platform.h"

// set_gfx_mode and gfx_driver, to leave the graphics mode on a signal
#include <allegro.h>
#include <xalleg.h>  // the library's X window and its naming call
// snd_lib_error_set_handler
#include <alsa/asoundlib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <malloc.h>  // mallopt
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/shared.h"
#include "app/window_icon.xpm"  // window_icon_xpm, drawn by tools/make_icon.py

// The library reads its window icon from here; no header declares it.
extern "C" void *allegro_icon;

const char *const WINDOW_INSTANCE = "brindlewick-map-editor";
const char *const WINDOW_CLASS = "Brindlewick-map-editor";

namespace {

// The signals a user or a session uses to end the program; each ends it as
// killed by that signal, so the shell sees 128 + n.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// How long the watchdog gives the frame loop to leave the graphics mode
// before it ends the process itself.
constexpr long SIGNAL_GRACE_MS = 500;

const char DISPLAY_LOST_LINE[] = "Lost the connection to the display.\n";

// Our own connection is tried this many times this far apart before the
// library connects: enough for a server to finish a reset, and no more
// tries once this long has passed since the first, so a display that
// cannot be reached costs a second at most.
constexpr int CONNECT_TRIES = 10;
constexpr long CONNECT_PAUSE_MS = 100;
constexpr long CONNECT_GIVE_UP_MS = 1000;

// Noted by start_library before the library hooks the signals.
bool ignored_at_start[ENDING_SIGNAL_COUNT];
bool pipe_ignored_at_start = false;

// The ending signal that arrived, 0 until one does. Written by the handler
// only, read by the frame loop and the watchdog.
volatile sig_atomic_t pending_signal = 0;

// The handler writes the signal's number here; the watchdog reads it.
// Both ends are -1 until start_watchdog.
int watchdog_pipe[2] = {-1, -1};

bool keycode_down(Display *display, const char (&keys)[32], KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

void set_disposition(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    if (handler != SIG_DFL && handler != SIG_IGN)
        for (int ending : ENDING_SIGNALS)
            sigaddset(&action.sa_mask, ending);
    sigaction(signal_number, &action, nullptr);
}

// Only async-signal-safe calls: it runs from a handler and from the watchdog.
// The signal is delivered again by default, which ends the process; from a
// handler that happens as soon as the handler returns.
void end_by_signal(int signal_number)
{
    set_disposition(signal_number, SIG_DFL, 0);
    kill(getpid(), signal_number);
}

void on_ending_signal(int signal_number)
{
    // A second signal while the first is being dealt with means: now.
    if (pending_signal != 0) {
        end_by_signal(signal_number);
        return;
    }
    pending_signal = signal_number;
    int saved_errno = errno;
    unsigned char byte = static_cast<unsigned char>(signal_number);
    ssize_t written = write(watchdog_pipe[1], &byte, 1);
    (void)written;
    errno = saved_errno;
}

// A write to a dead X connection then fails with EPIPE, and Xlib calls
// on_display_lost, instead of the process dying by SIGPIPE on the way.
void on_broken_pipe(int) {}

// Runs on whichever thread found the connection gone; Xlib would call exit
// after it, and the library's exit routine then waits for the X lock that
// this thread may hold.
int on_display_lost(Display *)
{
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (!reported.test_and_set()) {
        ssize_t written = write(STDERR_FILENO, DISPLAY_LOST_LINE, sizeof DISPLAY_LOST_LINE - 1);
        (void)written;
        _exit(EXIT_DISPLAY_LOST);
    }
    // Another thread is writing the line and ending the process.
    for (;;)
        pause();
}

// The frame loop ends the run itself within a frame; this covers a main
// thread that is blocked (a message box, a stalled X server) or starved.
void *watch_for_ending_signal(void *)
{
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = read(watchdog_pipe[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        return nullptr;
    struct timespec grace = {SIGNAL_GRACE_MS / 1000, (SIGNAL_GRACE_MS % 1000) * 1000000L};
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    end_by_signal(byte);
    for (;;)
        pause();
}

void start_watchdog()
{
    if (pipe2(watchdog_pipe, O_CLOEXEC) != 0)
        return;
    fcntl(watchdog_pipe[1], F_SETFL, O_NONBLOCK);
    // The watchdog takes no signals: they must reach the main thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch_for_ending_signal, nullptr) == 0)
        pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void silent_sound_error(const char *, int, const char *, int, const char *, ...) {}

long ms_between(const struct timespec &from, const struct timespec &to)
{
    return (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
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
    if (saved_stderr >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    Display *display = nullptr;
    struct timespec first, now;
    clock_gettime(CLOCK_MONOTONIC, &first);
    for (int tries = 1; !(display = XOpenDisplay(name)); tries++) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (tries == CONNECT_TRIES || ms_between(first, now) >= CONNECT_GIVE_UP_MS)
            break;
        struct timespec pause = {0, CONNECT_PAUSE_MS * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    if (saved_stderr >= 0 && null >= 0)
        dup2(saved_stderr, STDERR_FILENO);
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

}  // namespace

bool x_shift_held()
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
    char host[HOST_NAME_MAX + 1] = {};
    if (!_xwin.display || !window || gethostname(host, sizeof host - 1) != 0)
        return;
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
    struct sigaction current;
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) {
        ignored_at_start[i] = sigaction(ENDING_SIGNALS[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        sigaddset(&ending, ENDING_SIGNALS[i]);
    }
    pipe_ignored_at_start = sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    start_watchdog();

    // Before the first connection: a server that closes a connection in its
    // handshake must fail the write, not end the process, and a display
    // lost while the library starts ends the run as it does later.
    if (!pipe_ignored_at_start)
        set_disposition(SIGPIPE, on_broken_pipe, SA_RESTART);
    XSetIOErrorHandler(on_display_lost);
    // The ending signals still have their start-up disposition here: one
    // that comes during the tries ends the process at once as itself.
    Display *own = open_own_connection();

    // allegro_init hooks these signals before it opens the display, and its
    // handler aborts when one lands inside that; held back, a signal that
    // comes meanwhile reaches our handler once it is in place.
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    int result = allegro_init();
    // The library's handlers run its exit routine from signal context, which
    // deadlocks or crashes when the signal lands inside an X call.
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++)
        set_disposition(ENDING_SIGNALS[i], ignored_at_start[i] ? SIG_IGN : on_ending_signal, SA_RESTART);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // Past the signals: a stopped server blocks these round trips, and the
    // watchdog must then be able to end the run. A server that died while
    // the library started fails them and ends the run as a lost display.
    if (own) {
        if (result != 0)
            XSync(own, False);
        XCloseDisplay(own);
    }
    if (result != 0)
        report_display_tried(own != nullptr);
    return result;
}

void end_if_signalled()
{
    int signal_number = pending_signal;
    if (signal_number == 0)
        return;
    // Gives back a switched video mode and the keyboard and pointer grabs.
    if (gfx_driver)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    end_by_signal(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    for (;;)
        pause();
}

void quiet_sound_errors()
{
    snd_lib_error_set_handler(silent_sound_error);
}

void share_one_malloc_arena()
{
    // The timer and input threads allocate little; sharing costs nothing.
    mallopt(M_ARENA_MAX, 1);
}
