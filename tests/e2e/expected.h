// Expected pictures, drawn by the program's own drawing code into the
// test's back_buffer on the null driver, to compare with the real window.
#pragma once

#include <functional>
#include <vector>

#include "harness.h"

// Loads the shipped tileset and fonts into the test process once.
void load_shipped_assets();

// Clears back_buffer, lets `draw` draw into it and returns it as a picture.
Screenshot draw_expected(const std::function<void()> &draw);

// One painted cell of layer 0.
struct PlacedTile {
    int column;  // 0 .. 19 in the view
    int row;     // 0 .. 14 in the view
    int tile;    // tile number
};

// The map view with the given cells of layer 0 painted and all else empty.
Screenshot map_with_tiles(const std::vector<PlacedTile> &tiles);
// The map view with one tile in one cell of layer 0 and all else empty.
Screenshot map_with_tile(int column, int row, int tile);

// The figure the debug overlay shows, read from the screen by matching it
// against the box drawn with the program's own font code for every figure
// from 0 to 60; -1 if none matches (no box, or something drawn over it).
int overlay_fps(XSession &x);

// Whether the program shows its mouse pointer with the tip at (px, py): the
// shipped pointer picture's opaque pixels, where they fall on the screen.
bool pointer_drawn_at(XSession &x, int px, int py);

// Puts the pointer at (px, py) and waits until the program draws it there,
// sending the motion again while it does not: motion sent before the window
// listens is lost, and once after start-up (a count of its input passes,
// which a busy machine stretches to seconds) the library warps the X pointer
// to its own cursor, undoing a move it has not read yet.
bool point_at(XSession &x, int px, int py, int timeout_ms = 10000);
