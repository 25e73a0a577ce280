// Time between two readings of a clock, as clock_gettime gives them.
//
// State: none.
#pragma once

#include <ctime>

// Whole milliseconds from `from` to `to`, rounded down; `to` is not before
// `from`. A span reads the same whichever second it starts in: across a
// second boundary the nanoseconds go down while the seconds go up.
inline long ms_between(const struct timespec &from, const struct timespec &to)
{
    // 64 bits: a long holds only 2 s of nanoseconds where it is 32 bits.
    long long ns = (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
    return static_cast<long>(ns / 1000000);
}
