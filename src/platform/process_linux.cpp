// The allocator's arenas, the sound library's error output and the
// message line: glibc and ALSA.
#include "platform/process.h"

#include <alsa/asoundlib.h>  // snd_lib_error_set_handler
#include <malloc.h>          // mallopt
#include <stdio_ext.h>       // __fpending

#include <cstdio>

namespace {

void silent_sound_error(const char *, int, const char *, int, const char *, ...) {}

}  // namespace

void quiet_sound_errors()
{
    snd_lib_error_set_handler(silent_sound_error);
}

void share_one_malloc_arena()
{
    // The timer and input threads allocate little; sharing costs nothing.
    mallopt(M_ARENA_MAX, 1);
}

void end_message_line()
{
    // Whatever was pending went out before the message; a leftover is the
    // library's own.
    if (__fpending(stdout) > 0)
        fputc('\n', stdout);
}
