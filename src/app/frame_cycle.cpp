// Timers, presentation, the common frame step, key latches, debug overlay.
#include "app/frame_cycle.h"

#include <allegro.h>

#include <cstdio>

#include "app/settings.h"
#include "app/shared.h"
#include "platform/fatal.h"    // fatal_error
#include "platform/signals.h"  // end_if_signalled
// run_frame draws the buttons and labels of whichever screen calls it, so
// the frame step reaches up to them.
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_draw.h"
#include "widgets/buttons.h"

std::atomic<int32_t> frame_ticks{0};
std::atomic<int32_t> clock_ticks{0};
bool vsync_enabled = true;
KeyLatch key_latch;
bool tab_held = false;
int32_t fps_count = 0;
int32_t fps_shown = 0;
FrameHooks frame_hooks = {nullptr, nullptr};

// update_key_latches indexes both tables with every code below KEY_MAX, so a larger KEY_MAX would
// write past their ends.
static_assert(KEY_MAX <= KEY_LATCH_SIZE, "the latches must cover every key code");

namespace {

// Toggles on the release, so holding Tab changes nothing.
void toggle_overlay_on_tab()
{
    if (key[KEY_TAB]) {
        tab_held = true;
    } else if (tab_held) {
        tab_held = false;
        settings.debug_mode = !settings.debug_mode;
    }
}

// Counts every frame, shown or not, so the figure is right from the moment
// the overlay opens. The frame that consumes the clock tick is not
// counted: 60 fps shows 59.
void count_frame_rate()
{
    if (clock_tick_elapsed()) {
        fps_shown = fps_count;
        fps_count = 0;
    } else {
        fps_count++;
    }
}

void draw_frame_rate()
{
    fill_translucent(OVERLAY_LEFT, OVERLAY_TOP, OVERLAY_RIGHT, OVERLAY_BOTTOM, makecol(0, 0, 255));
    char text[20];
    snprintf(text, sizeof text, "FPS: %-ld", static_cast<long>(fps_shown));
    draw_text_centered(SMALL_FONT, OVERLAY_TEXT_X, OVERLAY_TEXT_Y, text, ALL_CHARACTERS);
}

}  // namespace

void frame_tick()
{
    frame_ticks++;
}
END_OF_FUNCTION(frame_tick)

void clock_tick()
{
    clock_ticks++;
}
END_OF_FUNCTION(clock_tick)

int init_timers()
{
    install_timer();
    // Locking needs the END_OF_FUNCTION marker after each handler, which gives the end of the code
    // to keep in memory.
    LOCK_FUNCTION(frame_tick);
    LOCK_FUNCTION(clock_tick);
    if (install_int_ex(frame_tick, BPS_TO_TIMER(FRAMES_PER_SECOND)) != 0)
        fatal_error(EXIT_TIMER_FAILED,
                    "Error setting up the frames per second timer.\n\n"
                    "Try shutting down any other applications running, and then run the program again.");
    if (install_int_ex(clock_tick, SECS_TO_TIMER(1)) != 0)
        fatal_error(EXIT_TIMER_FAILED,
                    "Error setting up the clock timer.\n\n"
                    "Try shutting down any other applications running, and then run the program again.");
    return 0;
}

bool clock_tick_elapsed()
{
    // Pending ticks collapse into one: after a three-second stall the counter is 3, yet the caller
    // gets true once and then false.
    if (clock_ticks > 0) {
        clock_ticks = 0;
        return true;
    }
    return false;
}

void wait_for_tick()
{
    // A wait hook also bypasses the signal check and leaves frame_ticks as it is.
    if (frame_hooks.wait) {
        frame_hooks.wait();
        return;
    }
    // Checked at least once a frame, so an ending signal is acted on within one.
    do {
        end_if_signalled();
    } while (frame_ticks < 1);
    // Reset, not decremented: if a frame took 3 ticks, the next one still waits for a fresh tick
    // instead of rushing to catch up.
    frame_ticks = 0;
}

void present_frame()
{
    if (frame_hooks.present) {
        frame_hooks.present();
        return;
    }
    if (vsync_enabled)
        vsync();
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

void run_frame()
{
    // Latches come first so this frame's releases are noted before anything else runs. Later
    // drawing covers earlier, which puts the overlay above buttons and labels and the pointer on
    // top.
    update_key_latches();
    update_buttons();
    draw_buttons();
    draw_labels();
    draw_debug_overlay();
    show_mouse(back_buffer);
    present_frame();
    // Takes the pointer off back_buffer before the next frame draws there; otherwise the library
    // could restore a stale background over new drawing.
    show_mouse(nullptr);
    wait_for_tick();
}

void draw_debug_overlay()
{
    toggle_overlay_on_tab();
    count_frame_rate();
    if (settings.debug_mode)
        draw_frame_rate();
}

// Samples key state once per call: a press and release that both fall between two calls go unseen,
// and repeated releases merge until one is consumed.
int update_key_latches()
{
    for (int k = 0; k < KEY_MAX; k++) {
        if (key[k]) {
            key_latch.held[k] = true;
        } else if (key_latch.held[k]) {
            key_latch.held[k] = false;
            key_latch.released[k] = true;
        }
    }
    return 0;
}

// The first caller to ask gets the release. `code` indexes the table unchecked, so it must lie
// within 0 to 255.
bool key_released(int code)
{
    if (key_latch.released[code]) {
        key_latch.released[code] = false;
        return true;
    }
    return false;
}

int clear_key_latches()
{
    for (bool &released : key_latch.released)
        released = false;
    return 0;
}
