// Preloaded into the program by the start-up tests to make the library's
// mode setting or timers fail on demand, which no X server here does by
// itself, or to pause the library's start at a known moment. Every other
// call goes to the real library.
//   SHIM_FAIL_GFX=all|32   fail every mode, or only 32-bit ones
//   SHIM_FAIL_TIMER=frame|clock
//   SHIM_GFX_LOG=path      append "windowed|fullscreen depth" per attempt
//   SHIM_HOLD_BEFORE_LIBRARY_DISPLAY=path, SHIM_HOLD_AFTER_LIBRARY_DISPLAY=path
//                          just before, or just after, the library opens
//                          its X connection: create the file and wait
//                          until the test removes it
//   SHIM_HOLD_IN_OWN_DISPLAY=path
//                          likewise inside the program's first connection
//                          of its own, once the server has accepted it and
//                          before Xlib's first request on it
//   SHIM_CONNECT_LOG=path  append "own|library <start ms> <end ms> ok|failed"
//                          per XOpenDisplay, on the monotonic clock
#include <X11/Xlib.h>
#include <allegro.h>
#include <xcb/xcb.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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

// Creates the file and waits until the test removes it, 20 s at most.
static void hold_at(const char *marker)
{
    close(open(marker, O_WRONLY | O_CREAT, 0644));
    const struct timespec nap = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 2000 && access(marker, F_OK) == 0; i++)
        nanosleep(&nap, nullptr);
}

static long monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Set while the program's own first connection is being opened, until the
// hold inside it has been made.
static bool hold_in_own_open = false;

// Xlib asks for the server's set-up once xcb has finished the handshake,
// and sends its first request after that.
const xcb_setup_t *xcb_get_setup(xcb_connection_t *connection)
{
    using GetSetup = const xcb_setup_t *(*)(xcb_connection_t *);
    static GetSetup real = reinterpret_cast<GetSetup>(dlsym(RTLD_NEXT, "xcb_get_setup"));
    if (hold_in_own_open) {
        hold_in_own_open = false;
        hold_at(getenv("SHIM_HOLD_IN_OWN_DISPLAY"));
    }
    return real(connection);
}

// The library's connection is told from the program's by the caller.
Display *XOpenDisplay(const char *name)
{
    using OpenDisplay = Display *(*)(const char *);
    static OpenDisplay real = reinterpret_cast<OpenDisplay>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    static bool own_opened = false;
    Dl_info caller;
    bool from_library = dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
                        strstr(caller.dli_fname, "liballeg");
    if (const char *marker = getenv("SHIM_HOLD_BEFORE_LIBRARY_DISPLAY"); marker && from_library)
        hold_at(marker);
    hold_in_own_open = !from_library && !own_opened && getenv("SHIM_HOLD_IN_OWN_DISPLAY");
    own_opened = own_opened || !from_library;
    long start = monotonic_ms();
    Display *display = real(name);
    long end = monotonic_ms();
    hold_in_own_open = false;
    if (const char *log = getenv("SHIM_CONNECT_LOG")) {
        if (FILE *file = fopen(log, "a")) {
            fprintf(file, "%s %ld %ld %s\n", from_library ? "library" : "own", start, end, display ? "ok" : "failed");
            fclose(file);
        }
    }
    if (const char *marker = getenv("SHIM_HOLD_AFTER_LIBRARY_DISPLAY"); marker && from_library && display)
        hold_at(marker);
    return display;
}
