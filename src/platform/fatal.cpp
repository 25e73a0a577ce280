// The fatal exit: one message, then the status.
#include "platform/fatal.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display.h"  // ensure_library_started
#include "platform/process.h"  // end_message_line
#include "platform/signals.h"  // end_if_signalled

void fatal_error(int status, const std::string &message)
{
    ensure_library_started();
    // The full-screen window holds the keyboard and pointer grabbed and
    // covers the box, which could then never be answered.
    if (gfx_driver && !gfx_driver->windowed)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    // Whatever is pending goes out first, so that a leftover below is the
    // library's own.
    fflush(stdout);
    // Never used as a format: paths may hold '%'.
    allegro_message("%s", message.c_str());
    end_message_line();
    // A signal that came while the box was up ends the run as that signal.
    end_if_signalled();
    exit(status);
}
