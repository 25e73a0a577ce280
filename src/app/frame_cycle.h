// The fixed 60 Hz frame cycle: the frame and clock timers, presenting the
// back buffer, the per-frame step every screen calls, key release latches
// and the debug overlay.
//
// State: two tick counters shared with the library's timer thread, the key
// latch tables (256 entries each), the overlay's Tab latch and FPS figures.
// All live for the whole run.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <atomic>
#include <cstdint>

// The rate of the frame tick, and so of every screen's frames.
constexpr int FRAMES_PER_SECOND = 60;
// Entries in each latch table: one per key code the library can report.
constexpr int KEY_LATCH_SIZE = 256;

// Debug overlay box, corners included, and where its text is centred.
constexpr int OVERLAY_LEFT = 8;
constexpr int OVERLAY_TOP = 457;
constexpr int OVERLAY_RIGHT = 46;
constexpr int OVERLAY_BOTTOM = 472;
constexpr int OVERLAY_TEXT_X = 28;
constexpr int OVERLAY_TEXT_Y = 461;

// Written by the timer thread (one increment), tested and reset here.
extern std::atomic<int32_t> frame_ticks;  // frame ticks not yet waited for
extern std::atomic<int32_t> clock_ticks;  // clock ticks not yet consumed

extern bool vsync_enabled;  // every present waits for the retrace; never changed

// What the frame cycle has seen of each key between frames.
struct KeyLatch {
    bool held[KEY_LATCH_SIZE];      // seen down, release not yet seen
    bool released[KEY_LATCH_SIZE];  // release seen, not yet consumed or cleared
};
extern KeyLatch key_latch;  // updated once a frame by update_key_latches

extern bool tab_held;        // the overlay's own Tab latch
extern int32_t fps_count;    // frames since the last consumed clock tick
extern int32_t fps_shown;    // the figure the overlay shows

// Stand-ins for presenting and waiting. Null means the real screen and timer;
// tests point them at their own functions to run a screen headless, frame by
// frame, scripting the input between frames.
struct FrameHooks {
    void (*present)();  // replaces the copy to the screen
    void (*wait)();     // replaces the wait for the next tick
};
extern FrameHooks frame_hooks;

// Installs the timer system and both ticks; failure is fatal (201).
int init_timers();
// The frame timer's handler, on the timer thread: counts one frame tick.
void frame_tick();
// The once-a-second timer's handler, on the timer thread: counts one clock tick.
void clock_tick();
// True if a clock tick was pending; consumes every pending one.
bool clock_tick_elapsed();
// Busy-waits for the next frame tick; ticks missed by a slow frame are dropped.
void wait_for_tick();
// Copies back_buffer to the screen after the vertical retrace.
void present_frame();
// One frame: latches, buttons, labels, overlay, pointer, present, wait.
void run_frame();
// Toggles the overlay on Tab's release, counts the frame for the FPS figure
// and, in debug mode, draws the figure in its box.
void draw_debug_overlay();
// Notes each key down, and turns a noted key now up into a release.
int update_key_latches();
// Reports and consumes a release of `code` seen since the last call.
bool key_released(int code);
// Forgets every latched release; keys still held will report their release.
int clear_key_latches();
