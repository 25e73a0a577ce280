// Opening data files that must be regular files: POSIX.
#include "platform/regular_file.h"

#include <fcntl.h>     // open, O_* flags
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // close

#include <limits>  // no limit for open_regular_file

FILE *open_regular_file(const char *path)
{
    return open_regular_file_at_most(path, std::numeric_limits<off_t>::max());
}

FILE *open_regular_file_at_most(const char *path, off_t max_bytes)
{
    // Without O_NONBLOCK, opening a FIFO with no writer would wait for one.
    // It stays on for the reading: a disk file ignores it, and a kernel
    // file that would wait for data (/proc/kmsg) fails instead. O_NOCTTY
    // keeps a terminal in its place from becoming ours.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= max_bytes;
    FILE *file = ok ? fdopen(fd, "rb") : nullptr;
    if (!file)
        close(fd);
    return file;
}
