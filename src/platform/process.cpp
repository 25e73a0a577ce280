// The allocator's arenas and the sound library's error output.
#include "platform/process.h"

#include <alsa/asoundlib.h>  // snd_lib_error_set_handler
#include <malloc.h>          // mallopt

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
