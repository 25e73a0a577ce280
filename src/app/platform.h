// What the library cannot tell us on this platform, asked of the X server
// directly. Nothing else in the program talks to X.
#pragma once

// True if a Shift key is down on the X display right now. The library's key
// state misses a Shift that was held before our window existed.
bool x_shift_held();
