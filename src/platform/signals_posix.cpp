// Ending signals, the watchdog that acts on them when the main thread
// cannot, and the broken-pipe handler.
#include "platform/signals.h"

#include <allegro.h>  // set_gfx_mode and gfx_driver, to leave the graphics mode
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Each ends the program as killed by that signal, so the shell sees 128 + n.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// How long the watchdog gives the frame loop to leave the graphics mode
// before it ends the process itself.
constexpr long SIGNAL_GRACE_MS = 500;

// Noted by prepare_signal_exits before the library hooks the signals.
bool ignored_at_start[ENDING_SIGNAL_COUNT];
bool pipe_ignored_at_start = false;

// The mask take_ending_signals puts back; set by hold_ending_signals.
sigset_t mask_before_hold;

// The ending signal that arrived, 0 until one does. Written by the handler
// only, read by the frame loop and the watchdog.
volatile sig_atomic_t pending_signal = 0;

// The handler writes the signal's number here; the watchdog reads it.
// Both ends are -1 until start_watchdog.
int watchdog_pipe[2] = {-1, -1};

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

bool ignored_now(int signal_number)
{
    struct sigaction current;
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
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

// A write to a dead X connection then fails with EPIPE, and Xlib reports the
// lost display, instead of the process dying by SIGPIPE on the way.
void on_broken_pipe(int) {}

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

}  // namespace

void prepare_signal_exits()
{
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++)
        ignored_at_start[i] = ignored_now(ENDING_SIGNALS[i]);
    pipe_ignored_at_start = ignored_now(SIGPIPE);
    start_watchdog();
    if (!pipe_ignored_at_start)
        set_disposition(SIGPIPE, on_broken_pipe, SA_RESTART);
}

void hold_ending_signals()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ENDING_SIGNALS)
        sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void take_ending_signals()
{
    // The library's handlers run its exit routine from signal context, which
    // deadlocks or crashes when the signal lands inside an X call.
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++)
        set_disposition(ENDING_SIGNALS[i], ignored_at_start[i] ? SIG_IGN : on_ending_signal, SA_RESTART);
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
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
