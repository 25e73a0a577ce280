// The language-selection screen: four flag buttons over a background, with
// its own reduced frame loop.
#include "widgets/language_screen.h"

#include <allegro.h>

#include <string>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "images/image_file.h"  // load_required_image
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_draw.h"
#include "widgets/buttons.h"

namespace {

const char *const BACKGROUND_FILE = "images/bg/generic_01.jpg";  // under system_dir

constexpr int BUTTON_Y = 250;

constexpr int TITLE_X = SCREEN_MIDDLE_X;
constexpr int FOOTER_X = 16;    // bottom-left lines
constexpr int VERSION_SLOT = 4; // its text is built from version_text

const char *const VERSION_PREFIX = "Ver. ";

// One flag button and the language it picks.
struct LanguageButton {
    int slot;              // button slot; clicks are tested in table order
    int x;                 // left edge, pixels
    const char *image_set; // pictures under the buttons folder
    const char *code;      // stored in settings.language when clicked
};

// Slots run 1, 3, 2, 4 from left to right on screen.
const LanguageButton LANGUAGE_BUTTONS[] = {
    {1, 16, "en", "EN"},
    {2, 224, "sw", "SW"},
    {3, 120, "du", "DU"},
    {4, 328, "sp", "SP"},
};

// One line of fixed text.
struct ScreenLabel {
    int slot;          // label slot
    int x;             // left edge or centre, pixels
    int y;             // top, pixels
    int font;          // font slot
    int alignment;     // ALIGN_LEFT or ALIGN_CENTRE
    const char *text;  // Latin-1; null for the version line
};

const ScreenLabel SCREEN_LABELS[] = {
    {0, TITLE_X, 100, LARGE_FONT, ALIGN_CENTRE, "Welcome to Brindlewick!"},
    {1, TITLE_X, 132, LARGE_FONT, ALIGN_CENTRE, "Please select a language."},
    {2, TITLE_X, 148, LARGE_FONT, ALIGN_CENTRE,
     "You may change this setting later by selecting \"Options\" from the main menu."},
    {3, FOOTER_X, 440, SMALL_FONT, ALIGN_LEFT, "Brindlewick"},
    {VERSION_SLOT, FOOTER_X, 448, SMALL_FONT, ALIGN_LEFT, nullptr},
    {5, FOOTER_X, 456, SMALL_FONT, ALIGN_LEFT, "\xA9 2026 Brindlewick Team"},
};

void place_labels()
{
    for (const ScreenLabel &label : SCREEN_LABELS) {
        std::string text = label.text ? label.text : std::string(VERSION_PREFIX) + version_text;
        set_label(label.slot, label.x, label.y, text, label.font, NO_WRAP, label.alignment, SHOW_AT_ONCE);
    }
}

// The screen's own frame: no key latches and no overlay, and the pointer is
// taken off the buffer at the start of the next frame, not after presenting.
void run_selection_frame(BITMAP *background)
{
    // An unneeded poll would switch the library's keyboard into polled mode
    // for good, and the editor, which never polls, would then see no keys.
    if (keyboard_needs_poll())
        poll_keyboard();
    show_mouse(nullptr);
    // Not cleared first: the background covers the whole screen.
    blit(background, back_buffer, 0, 0, 0, 0, background->w, background->h);
    update_buttons();
    draw_buttons();
    draw_labels();
    show_mouse(back_buffer);
    present_frame();
    wait_for_tick();
}

// The code of the first clicked button in table order, or null.
const char *clicked_language()
{
    for (const LanguageButton &button : LANGUAGE_BUTTONS)
        if (button_clicked(button.slot))
            return button.code;
    return nullptr;
}

}  // namespace

int run_language_select()
{
    place_labels();
    for (const LanguageButton &button : LANGUAGE_BUTTONS)
        create_button(button.slot, button.x, BUTTON_Y, button.image_set, NO_MARGIN);
    BITMAP *background = load_required_image(std::string(system_dir) + BACKGROUND_FILE);

    // Escape held from before the screen opened leaves without a frame.
    if (!key[KEY_ESC]) {
        for (;;) {
            run_selection_frame(background);
            // A click beats an Escape held in the same frame.
            if (const char *code = clicked_language()) {
                settings.language = code;
                break;
            }
            if (key[KEY_ESC])
                break;
        }
    }

    // The last frame left the pointer on back_buffer with this screen's
    // pixels saved under it; the next show_mouse would put them back over
    // the editor's first frame.
    show_mouse(nullptr);
    destroy_bitmap(background);
    destroy_buttons();
    clear_labels();
    return 0;
}
