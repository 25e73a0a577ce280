// Windows' own calls, for the tests' Windows rows: through the library's
// header, which keeps Windows' BITMAP apart from its own, and without the
// min and max macros, which would break std::min and std::max.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <allegro.h>
#include <winalleg.h>
#endif
