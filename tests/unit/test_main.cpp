// Unit tests run on the library's null system driver: no display, memory
// bitmaps in 32-bit colour, input variables set by the tests themselves.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "app/shared.h"
#include "process_state.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 2;
    set_color_depth(32);
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_bitmap(back_buffer);
    // The blender start-up sets for translucent drawing.
    set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
    process_state::note_start();
    ::testing::UnitTest::GetInstance()->listeners().Append(new process_state::Checker);
    return RUN_ALL_TESTS();
}
// The library's entry (WinMain on Windows) calls main.
END_OF_MAIN()
