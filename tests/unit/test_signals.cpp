// The exit paths for ending signals and a broken pipe, as a process sees
// them. Each case runs in a child of its own: the dispositions, the signal
// mask and the watchdog thread it sets up last for the rest of a process.
// Windows has none of these signals (signals_windows.cpp): nothing here is
// built for it.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <thread>

#include "platform/signals.h"

namespace {

// Far beyond the half second the run is given to end after a signal.
constexpr int CHILD_TIMEOUT_MS = 10000;
constexpr int POLL_MS = 5;
// Longer than the run is given to end after a signal.
constexpr int BEYOND_GRACE_MS = 1000;

// How a child ended.
struct ChildEnd {
    int status = -1;  // its exit status; -1 if a signal ended it or it hung
    int signal = 0;   // the signal that ended it; 0 if it exited or hung
    bool hung = false;
};

// Runs `body` in a child started as a shell starts a program (the ending
// signals and SIGPIPE at their defaults, nothing blocked), which exits
// with what `body` returns.
ChildEnd in_child(int (*body)())
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
            signal(signal_number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        _exit(body());
    }
    ChildEnd end;
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) != pid; waited += POLL_MS) {
        if (waited >= CHILD_TIMEOUT_MS) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            end.hung = true;
            return end;
        }
        usleep(POLL_MS * 1000);
    }
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

// The program's start, up to the point the library is running.
void start_as_the_program()
{
    prepare_signal_exits();
    hold_ending_signals();
    take_ending_signals();
}

[[noreturn]] void wait_forever()
{
    for (;;)
        pause();
}

// The signal, ignored as the shell's `trap '' SIG` leaves it, must stay so:
// the run goes on past the time it is given to end after a signal.
template <int SIGNAL>
int stays_ignored()
{
    signal(SIGNAL, SIG_IGN);
    start_as_the_program();
    raise(SIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(BEYOND_GRACE_MS));
    return 0;
}

struct SignalCase {
    const char *name;
    int (*body)();
    int status;  // the exit status expected, or -1
    int signal;  // the signal expected to end it, or 0
};

void PrintTo(const SignalCase &c, std::ostream *out)
{
    *out << c.name;
}

const SignalCase SIGNAL_CASES[] = {
    // Nothing acts on it in the child: the watchdog ends the run.
    {"OneSignalEndsTheRunAsThatSignal",
     []() -> int {
         start_as_the_program();
         raise(SIGTERM);
         wait_forever();
     },
     -1, SIGTERM},
    // The second one means now, whatever the first was waiting for.
    {"SecondSignalEndsItAsTheSecond",
     []() -> int {
         start_as_the_program();
         raise(SIGTERM);
         raise(SIGINT);
         wait_forever();
     },
     -1, SIGINT},
    {"SignalHeldOffWhileTheLibraryStarts",
     []() -> int {
         prepare_signal_exits();
         hold_ending_signals();
         raise(SIGTERM);
         return 0;
     },
     0, 0},
    {"HeldSignalEndsTheRunOnceTaken",
     []() -> int {
         prepare_signal_exits();
         hold_ending_signals();
         raise(SIGHUP);
         take_ending_signals();
         wait_forever();
     },
     -1, SIGHUP},
    {"SignalIgnoredAtStartStaysIgnored",
     []() -> int {
         signal(SIGINT, SIG_IGN);
         start_as_the_program();
         raise(SIGINT);
         std::this_thread::sleep_for(std::chrono::milliseconds(BEYOND_GRACE_MS));
         return 0;
     },
     0, 0},
    {"SigtermIgnoredAtStartStaysIgnored", stays_ignored<SIGTERM>, 0, 0},
    {"SighupIgnoredAtStartStaysIgnored", stays_ignored<SIGHUP>, 0, 0},
    {"SigquitIgnoredAtStartStaysIgnored", stays_ignored<SIGQUIT>, 0, 0},
    // A write to a closed X connection must fail, not end the process.
    {"BrokenPipeIsAnErrorReturn",
     []() -> int {
         start_as_the_program();
         int ends[2];
         if (pipe(ends) != 0)
             return 2;
         close(ends[0]);
         bool failed = write(ends[1], "x", 1) == -1 && errno == EPIPE;
         return failed ? 0 : 1;
     },
     0, 0},
    // Programs it starts (the message box) inherit an ignored SIGPIPE,
    // never a handler.
    {"SigpipeIgnoredAtStartStaysIgnored",
     []() -> int {
         signal(SIGPIPE, SIG_IGN);
         start_as_the_program();
         struct sigaction now;
         sigaction(SIGPIPE, nullptr, &now);
         return now.sa_handler == SIG_IGN ? 0 : 1;
     },
     0, 0},
};

class SignalExits : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalExits, EndTheProcessAsARunShould)
{
    const SignalCase &c = GetParam();
    ChildEnd end = in_child(c.body);
    ASSERT_FALSE(end.hung) << "the child never ended";
    EXPECT_EQ(end.signal, c.signal) << "ended by signal " << end.signal << ", status " << end.status;
    EXPECT_EQ(end.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalExits, ::testing::ValuesIn(SIGNAL_CASES),
                         [](const ::testing::TestParamInfo<SignalCase> &info) { return info.param.name; });

}  // namespace
#endif
