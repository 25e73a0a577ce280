// X keyboard query for the Shift-at-start check.
#include "app/platform.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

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
