// The one death test: a fatal path run in a child process must end with the
// status and the message the user is shown, and must end soon.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace fatal_test {

// Longer than any fatal path may take; far shorter than a hang.
constexpr unsigned FATAL_WITHIN_SECONDS = 10;

// The low byte of the status given to exit is all a parent sees (-1 reads as 255).
constexpr int STATUS_SEEN_MASK = 0xff;

// Runs `fatal` in a child and expects it to exit with `status` (as given to
// exit) and a message matching the regular expression `message`. With no
// display the library prints the message to standard output, so that is
// sent to standard error, which the death test reads. The alarm makes a
// path that waits or reads for ever a failure instead of a hung test.
inline void expect_fatal(const std::function<void()> &fatal, int status, const std::string &message)
{
    EXPECT_EXIT(
        {
            alarm(FATAL_WITHIN_SECONDS);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            fatal();
        },
        ::testing::ExitedWithCode(status & STATUS_SEEN_MASK), message);
}

}  // namespace fatal_test
