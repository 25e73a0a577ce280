// Process-wide settings on Windows: the C runtime's heap has no per-thread
// arenas to share and no sound library prints errors, so only the message
// line is left.
#include "platform/process.h"

#include <allegro.h>

#include <cstdio>

void quiet_sound_errors() {}

void share_one_malloc_arena() {}

void end_message_line()
{
    // A message box is always shown when the library runs; without a system
    // driver with a message box (none started, or the null driver) the text
    // went to standard output.
    if (!system_driver || !system_driver->message)
        fputc('\n', stdout);
}
