// A rectangle of the screen or of a picture, for the unit and the
// end-to-end tests alike.
#pragma once

struct Rect {
    int x;  // left, pixels
    int y;  // top, pixels
    int w;  // width, pixels
    int h;  // height, pixels

    constexpr bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    // The middle across and down, rounded towards the left and the top.
    constexpr int centre_x() const { return x + w / 2; }
    constexpr int centre_y() const { return y + h / 2; }
};
