// The end-to-end tests draw their expected pictures with the program's own
// drawing code on the library's null driver, then compare them with what the
// real program shows in its X window.
#include <allegro.h>
#include <gtest/gtest.h>
#include <loadpng.h>

#include <cerrno>
#include <cstdlib>

#include "app/shared.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 2;
    set_color_depth(32);
    register_png_file_type();
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    return RUN_ALL_TESTS();
}
