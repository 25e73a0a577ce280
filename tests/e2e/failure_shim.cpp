// Preloaded into the program by the start-up tests to make the library's
// mode setting or timers fail on demand, which no X server here does by
// itself. Every other call goes to the real library.
//   SHIM_FAIL_GFX=all|32   fail every mode, or only 32-bit ones
//   SHIM_FAIL_TIMER=frame|clock
//   SHIM_GFX_LOG=path      append "windowed|fullscreen depth" per attempt
#include <allegro.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool env_is(const char *name, const char *value)
{
    const char *set = getenv(name);
    return set && strcmp(set, value) == 0;
}

}  // namespace

int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    using SetGfxMode = int (*)(int, int, int, int, int);
    static SetGfxMode real = reinterpret_cast<SetGfxMode>(dlsym(RTLD_NEXT, "set_gfx_mode"));
    int depth = get_color_depth();
    if (const char *log = getenv("SHIM_GFX_LOG")) {
        if (FILE *file = fopen(log, "a")) {
            fprintf(file, "%s %d\n", card == GFX_AUTODETECT_WINDOWED ? "windowed" : "fullscreen", depth);
            fclose(file);
        }
    }
    if (card != GFX_TEXT && (env_is("SHIM_FAIL_GFX", "all") || (env_is("SHIM_FAIL_GFX", "32") && depth == 32))) {
        snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "Forced failure at %d bits", depth);
        return -1;
    }
    return real(card, w, h, v_w, v_h);
}

int install_int_ex(void (*proc)(void), long speed)
{
    using InstallIntEx = int (*)(void (*)(void), long);
    static InstallIntEx real = reinterpret_cast<InstallIntEx>(dlsym(RTLD_NEXT, "install_int_ex"));
    if ((env_is("SHIM_FAIL_TIMER", "frame") && speed == BPS_TO_TIMER(60)) ||
        (env_is("SHIM_FAIL_TIMER", "clock") && speed == SECS_TO_TIMER(1)))
        return -1;
    return real(proc, speed);
}
