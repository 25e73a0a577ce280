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

namespace {

// Shift held at start asks for a window whatever the settings say. The
// system's query may open a connection of its own; skip it when a window
// is already asked for.
void window_if_shift_held()
{
    if (!settings.windowed_mode && (key[KEY_LSHIFT] || key[KEY_RSHIFT] || system_shift_held()))
        settings.windowed_mode = true;
}

// The 640 x 480 mode in 32 bits, else in 16; neither is fatal, with the
// advice that fits the kind of display asked for.
void set_display_mode()
{
    set_color_depth(32);
    int card = settings.windowed_mode ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT_FULLSCREEN;
    if (set_gfx_mode(card, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) == 0)
        return;
    set_color_depth(16);
    if (set_gfx_mode(card, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0) == 0)
        return;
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

// The add-ons teach the library's load_bitmap and save_bitmap the .png and
// .jpg files, as the start-up sequence has it. Nothing of the program
// relies on them: every picture it shows goes through load_checked_image,
// whose own readers decode it, as the add-ons leak or crash on damaged files.
void register_library_readers()
{
    register_png_file_type();
    jpgalleg_init();
}

void make_back_buffer()
{
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!back_buffer)
        fatal_error(EXIT_NO_DRAWING_BUFFER, "Could not create the 640 x 480 drawing buffer: out of memory.");
    clear_bitmap(back_buffer);
}

// The program's pointer picture, or the library's arrow when it cannot be
// loaded: a pointer is no reason to end the run.
void load_mouse_pointer(const std::string &path)
{
    mouse_pointer = load_checked_image(path, IMAGE_BMP);
    set_mouse_sprite(mouse_pointer);
    if (mouse_pointer) {
        set_mouse_sprite_focus(POINTER_FOCUS, POINTER_FOCUS);
    } else {
        fprintf(stderr, "Cannot load the mouse pointer %s; using the default arrow.\n", path.c_str());
        set_mouse_sprite_focus(DEFAULT_ARROW_TIP, DEFAULT_ARROW_TIP);
    }
}

}  // namespace

int Startup::init_display()
{
    window_if_shift_held();
    set_display_mode();
    set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
    register_library_readers();
    make_back_buffer();
    pointer_path = std::string(system_dir) + mouse_dir + "pointer_01.bmp";
    load_mouse_pointer(pointer_path);
    return 0;
}

// The order matters: the window's name precedes the library, the library precedes every device,
// and the keyboard and mouse are in place before init_display reads the Shift keys and sets the
// pointer.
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
    // The result is not checked, so a failed sound set-up does not stop the program.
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
