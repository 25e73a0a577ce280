// Opening data files that must be regular files.
#include "app/regular_file.h"

#include <fcntl.h>     // open, fcntl, O_* flags
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // close

FILE *open_regular_file(const char *path)
{
    // Without O_NONBLOCK, opening a FIFO with no writer would wait for one;
    // O_NOCTTY keeps a terminal in its place from becoming ours.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    int flags = regular ? fcntl(fd, F_GETFL) : -1;
    // Plain blocking reads from here on, as fopen would give.
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}
