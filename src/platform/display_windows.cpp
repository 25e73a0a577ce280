// The display on Windows: the keyboard query and starting the library. The
// window's icon is the "allegro_icon" resource (window_icon.rc), which the
// library loads itself; Windows ties the window to the process on its own,
// and a lost display does not happen there.
#include "platform/display.h"

#include <allegro.h>
#include <winalleg.h>  // GetAsyncKeyState, after allegro.h as the library asks

namespace {

// Set by the first start_library, as under X: one try only.
bool library_start_tried = false;

}  // namespace

bool system_shift_held()
{
    // The high bit says the key is down now.
    return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
}

void name_window_for_desktop() {}

void tie_window_to_process() {}

int start_library()
{
    library_start_tried = true;
    return allegro_init();
}

void ensure_library_started()
{
    if (!system_driver && !library_start_tried)
        start_library();
}
