// Process-wide settings of the libraries under the program: the C
// library's allocator, the sound library's error output, and the line the
// game library prints in place of a message box. Nothing else in the
// program tunes the allocator or calls the sound library. On Windows the
// allocator and the sound system need nothing (process_windows.cpp).
//
// State: none of its own.
#pragma once

// Stops the sound library from printing its errors, such as the ones a
// machine without a sound card gives. Call before install_sound.
void quiet_sound_errors();

// Has every thread allocate from the one main malloc arena. Call first
// thing in main, before the library starts its threads: each thread's own
// arena would reserve 64 MB of address space, which under a user's
// ulimit -v decides whether a large picture fails cleanly or the drawing
// buffer cannot be made at all.
void share_one_malloc_arena();

// Ends with a line end what allegro_message printed to standard output
// where it showed no box (no display, or the box closed other than by OK):
// the library prints the text with no line end. Call right after
// allegro_message.
void end_message_line();
