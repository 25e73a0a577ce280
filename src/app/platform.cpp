// X keyboard query for the Shift-at-start check; the window's name, icon
// and owner for the desktop.
#include "app/platform.h"

#include <allegro.h>
#include <xalleg.h>  // the library's X window and its naming call

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <climits>

#include "app/window_icon.xpm"  // window_icon_xpm, drawn by tools/make_icon.py

// The library reads its window icon from here; no header declares it.
extern "C" void *allegro_icon;

const char *const WINDOW_INSTANCE = "brindlewick-map-editor";
const char *const WINDOW_CLASS = "Brindlewick-map-editor";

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

void name_window_for_desktop()
{
    xwin_set_window_name(WINDOW_INSTANCE, WINDOW_CLASS);
    allegro_icon = window_icon_xpm;
}

void tie_window_to_process()
{
    // The managed window is the one a dock sees; full screen adds another
    // that bypasses the window manager.
    Window window = _xwin.wm_window;
    // A process id means something only on its own host.
    char host[HOST_NAME_MAX + 1] = {};
    if (!_xwin.display || !window || gethostname(host, sizeof host - 1) != 0)
        return;
    char *names[] = {host};
    unsigned long pid = static_cast<unsigned long>(getpid());
    // The library's input thread shares this connection.
    XLOCK();
    XTextProperty machine;
    if (XStringListToTextProperty(names, 1, &machine)) {
        XSetWMClientMachine(_xwin.display, window, &machine);
        XFree(machine.value);
        Atom pid_atom = XInternAtom(_xwin.display, "_NET_WM_PID", False);
        XChangeProperty(_xwin.display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&pid), 1);
        XFlush(_xwin.display);
    }
    XUNLOCK();
}
