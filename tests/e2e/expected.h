// Expected pictures, drawn by the program's own drawing code into the
// test's back_buffer on the null driver, to compare with the real window.
#pragma once

#include <functional>

#include "harness.h"

// Loads the shipped tileset and fonts into the test process once.
void load_shipped_assets();

// Clears back_buffer, lets `draw` draw into it and returns it as a picture.
Screenshot draw_expected(const std::function<void()> &draw);

// Pixels in the rectangle (x, y, w, h) where the two pictures differ.
int count_differences(const Screenshot &a, const Screenshot &b, int x, int y, int w, int h);

// The map view with one tile in one cell of layer 0 and all else empty.
Screenshot map_with_tile(int column, int row, int tile);
