// The process's exit paths for the signals a user or a session ends it
// with (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and for a broken pipe. Nothing
// else in the program installs a signal handler.
//
// State: the signals that were ignored at start, the signal waiting to end
// the run, and the watchdog's pipe and thread; set once at start-up and
// kept until exit.
#pragma once

// Notes which ending signals were ignored at start, starts the watchdog that
// ends a blocked run, and makes a broken pipe an error return rather than
// the end of the process (unless SIGPIPE was ignored at start). Call before
// the first X connection.
void prepare_signal_exits();

// Holds the ending signals back on this thread until take_ending_signals:
// the library hooks them while it starts, and its handler aborts when one
// lands inside that.
void hold_ending_signals();

// Gives every ending signal our handler (or leaves it ignored if it was at
// start), then lets through any held back meanwhile.
void take_ending_signals();

// If an ending signal arrived, leaves the graphics mode and ends the process
// by that same signal; otherwise returns at once. Safe to call every pass of
// a wait loop.
void end_if_signalled();
