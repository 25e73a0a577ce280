// X keyboard query for the Shift-at-start check; the allocator's arenas.
#include "app/platform.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <malloc.h>  // mallopt

namespace {

bool keycode_down(Display *display, const char (&keys)[32], KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

}  // namespace

bool x_shift_held()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    bool held = keycode_down(display, keys, XK_Shift_L) || keycode_down(display, keys, XK_Shift_R);
    XCloseDisplay(display);
    return held;
}

void share_one_malloc_arena()
{
    // The timer and input threads allocate little; sharing costs nothing.
    mallopt(M_ARENA_MAX, 1);
}
