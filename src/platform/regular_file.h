// Opening a data file that must be a plain file on disk, and reading it
// byte by byte within a size limit. A FIFO, a device, a socket or a
// directory in its place is refused at once, never waited on or read for
// ever. The opening is per system (regular_file_posix.cpp,
// regular_file_windows.cpp); the reading is shared (regular_file.cpp).
//
// State: none.
#pragma once

#include <sys/types.h>  // off_t

#include <cstdio>

// Opens `path` for reading (binary, not inherited by child processes) if it
// is a regular file or a link to one; nullptr for anything else (errno left
// as it was), and when it cannot be opened (errno says why). The check is
// made on the opened file, so it cannot be swapped between the check and the
// reading.
// Reads never wait: under POSIX the file is non-blocking, so the few regular
// files that could make them wait (/proc/kmsg) fail with EAGAIN instead,
// which stdio reports through ferror; on Windows devices and pipes, the only
// files that wait, are refused.
FILE *open_regular_file(const char *path);

// As open_regular_file, and also nullptr when the size the system reports
// is over `max_bytes`. That size is only a first sieve: some files (such as
// /proc/self/pagemap) report a size that is not what they hold, so the
// reader must count what it reads as well.
FILE *open_regular_file_at_most(const char *path, off_t max_bytes);

// A data file being read byte by byte, with what it may still give.
struct LimitedInput {
    FILE *file;             // open; the caller closes it
    long left;              // bytes that may still be read, >= 0
    bool too_long = false;  // set once a byte past the limit was found
};

// Next byte as 0..255; EOF at the end of the file, on a read error (ferror
// tells) and once the file has proved longer than its limit (too_long
// tells). A file of exactly the limit is read to its end.
int next_byte(LimitedInput &in);

// Gives back `c`, the byte next_byte has just given.
void give_back(LimitedInput &in, int c);
