// Running short of memory on purpose, in a forked child (a death test):
// the address space is capped a little above what is in use, as a user's
// ulimit -v does. AddressSanitizer reserves terabytes of address space at
// start, so no cap can be set under it; tests skip there.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace low_memory {

// Address space in use by this process, in bytes.
inline uint64_t address_space_in_use()
{
    unsigned long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%lu", &pages) != 1)
        abort();
    fclose(statm);
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

// Leaves `headroom_bytes` of address space to the rest of the process.
inline void leave_headroom(uint64_t headroom_bytes)
{
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = address_space_in_use() + headroom_bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        abort();
}

}  // namespace low_memory
