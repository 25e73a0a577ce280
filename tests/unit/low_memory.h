// Running short of memory on purpose, in a forked child (a death test):
// the address space is capped a little above what is in use, as a user's
// ulimit -v does. AddressSanitizer reserves terabytes of address space at
// start, so no cap can be set under it; tests skip there. Windows has no
// ulimit -v: the tests that use this are left out of its build.
#pragma once

#ifndef _WIN32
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

// Leaves only about `headroom_bytes` free for allocations of more than a
// few kB, however much the tests before left free inside the heap: the
// address space is capped, every block of memory that can still be had is
// taken, and the last `headroom_bytes` of them are given back. Small
// allocations still find the heap's small free pieces. The blocks are
// never freed: this is for a child process that ends.
inline void leave_only(uint64_t headroom_bytes)
{
    constexpr size_t BLOCK = 16 << 10;
    leave_headroom(uint64_t(1) << 20);
    void *taken = nullptr;  // the blocks, each holding a pointer to the one before
    while (void *block = malloc(BLOCK)) {
        *static_cast<void **>(block) = taken;
        taken = block;
    }
    for (uint64_t given = 0; taken && given < headroom_bytes; given += BLOCK) {
        void *before = *static_cast<void **>(taken);
        free(taken);
        taken = before;
    }
}

}  // namespace low_memory
#endif
