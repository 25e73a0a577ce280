// Opening a data file that must be a plain file on disk. A FIFO, a device,
// a socket or a directory in its place is refused at once, never waited on
// or read for ever.
//
// State: none.
#pragma once

#include <cstdio>

// Opens `path` for reading (binary, close-on-exec) if it is a regular file
// or a symlink to one; nullptr for anything else, and when it cannot be
// opened. The check is made on the opened descriptor, so the file cannot be
// swapped between the check and the reading.
FILE *open_regular_file(const char *path);
