// Entry point and start-up sequence.
#include "app/startup.h"

#include <jpgalleg.h>
#include <loadpng.h>

#include <cstdio>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "images/image_file.h"
#include "platform/display.h"
#include "platform/fatal.h"
#include "platform/process.h"
#include "text/fonts.h"
#include "text/text_tables.h"
#include "widgets/language_screen.h"

namespace {

constexpr int POINTER_FOCUS = 32;  // the pointer image's tip
// The library's own arrow has its tip at its top-left pixel; its default
// focus, one pixel in, would put clicks beside the tip.
constexpr int DEFAULT_ARROW_TIP = 0;

}  // namespace

Startup startup;
BITMAP *mouse_pointer = nullptr;

int Startup::init_display()
{
    set_color_depth(32);
    // The system's query may open a connection of its own; skip it when a
    // window is already asked for.
    if (!settings.windowed_mode && (key[KEY_LSHIFT] || key[KEY_RSHIFT] || system_shift_held()))
        settings.windowed_mode = true;

    int card = settings.windowed_mode ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT_FULLSCREEN;
    if (set_gfx_mode(card, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0) {
        set_color_depth(16);
        if (set_gfx_mode(card, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) != 0) {
            if (settings.windowed_mode)
                fatal_error(EXIT_WINDOWED_FAILED,
                            std::string("There was a problem, and the program was unable to setup the "
                                        "WINDOWED display.\n\nAllegro Error:\n") +
                                allegro_error);
            fatal_error(EXIT_FULLSCREEN_FAILED,
                        std::string("There was a problem, and the program was unable to setup the "
                                    "FULLSCREEN display. Try running the game in windowed mode by "
                                    "holding the shift key when booting up.\n\nAllegro Error:\n") +
                            allegro_error);
        }
    }

    set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
    register_png_file_type();
    jpgalleg_init();

    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!back_buffer)
        fatal_error(EXIT_NO_DRAWING_BUFFER, "Could not create the 640 x 480 drawing buffer: out of memory.");
    clear_bitmap(back_buffer);

    pointer_path = std::string(system_dir) + mouse_dir + "pointer_01.bmp";
    mouse_pointer = load_checked_image(pointer_path, IMAGE_BMP);
    set_mouse_sprite(mouse_pointer);
    if (mouse_pointer) {
        set_mouse_sprite_focus(POINTER_FOCUS, POINTER_FOCUS);
    } else {
        fprintf(stderr, "Cannot load the mouse pointer %s; using the default arrow.\n", pointer_path.c_str());
        set_mouse_sprite_focus(DEFAULT_ARROW_TIP, DEFAULT_ARROW_TIP);
    }
    return 0;
}

int init_system()
{
    name_window_for_desktop();
    if (start_library() != 0)
        fatal_error(EXIT_LIBRARY_FAILED, "Could not initialize the Allegro library.");
    tie_window_to_process();
    init_timers();
    install_keyboard();
    install_mouse();
    startup.init_display();
    quiet_sound_errors();
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    set_volume(255, 255);
    return 0;
}

int main()
{
    share_one_malloc_arena();
    load_settings();
    init_system();
    load_font(SMALL_FONT, "system/images/fonts/standard.bmp", 8, 8);
    load_font(LARGE_FONT, "system/images/fonts/lat16w.bmp", 16, 16);
    if (settings.language == LANGUAGE_NOT_CHOSEN)
        run_language_select();
    load_text_file(editor_texts, "map_editor");
    start_map_editor();
    return 0;
}
END_OF_MAIN()
