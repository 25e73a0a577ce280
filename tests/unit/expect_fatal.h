// The one death test: a fatal path run in a child process must end with the
// status and the message the user is shown, and must end soon.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>  // _dup2
#else
#include <unistd.h>  // dup2
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace fatal_test {

// Longer than any fatal path may take; far shorter than a hang.
constexpr int FATAL_WITHIN_SECONDS = 10;

// The status a child that hung is ended with: no fatal path gives it.
constexpr int HUNG_STATUS = 124;

// The status a parent sees for `status` given to exit: its low byte under
// POSIX (-1 reads as 255), the whole of it on Windows.
constexpr int status_seen(int status)
{
#ifdef _WIN32
    return status;
#else
    return status & 0xff;
#endif
}

// Ends the process with HUNG_STATUS once FATAL_WITHIN_SECONDS have passed,
// so a path that waits or reads for ever is a failure instead of a hung test.
inline void start_watchdog()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(FATAL_WITHIN_SECONDS));
        fprintf(stderr, "the fatal path did not end within %d s\n", FATAL_WITHIN_SECONDS);
        std::_Exit(HUNG_STATUS);
    }).detach();
}

// Runs `fatal` in a child and expects it to exit with `status` (as given to
// exit) and a message matching the regular expression `message`. With no
// display the library prints the message to standard output, so that is
// sent to standard error, which the death test reads.
inline void expect_fatal(const std::function<void()> &fatal, int status, const std::string &message)
{
    EXPECT_EXIT(
        {
            start_watchdog();
#ifdef _WIN32
            _dup2(_fileno(stderr), _fileno(stdout));
#else
            dup2(fileno(stderr), fileno(stdout));
#endif
            fatal();
        },
        ::testing::ExitedWithCode(status_seen(status)), message);
}

}  // namespace fatal_test
