// What the library cannot tell us on this platform, asked of the X server
// directly, and the one setting of the C library's allocator. Nothing else
// in the program talks to X or to the allocator.
#pragma once

// True if a Shift key is down on the X display right now. The library's key
// state misses a Shift that was held before our window existed.
bool x_shift_held();

// Has every thread allocate from the one main malloc arena. Call first
// thing in main, before the library starts its threads: each thread's own
// arena would reserve 64 MB of address space, which under a user's
// ulimit -v decides whether a large picture fails cleanly or the drawing
// buffer cannot be made at all.
void share_one_malloc_arena();
