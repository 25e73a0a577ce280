// The editor menu: eight captioned buttons on a darkened panel over the map.
#include "widgets/editor_menu.h"

#include <allegro.h>

#include "app/frame_cycle.h"
#include "app/shared.h"
// The menu is an operation of MapEditor and draws the map under its panel,
// so this one screen reaches up into the editor.
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_draw.h"
#include "text/text_tables.h"
#include "widgets/buttons.h"

namespace {

const char *const MENU_IMAGE_SET = "big_01";
constexpr int BUTTON_X = 192;
constexpr int CAPTION_X = SCREEN_MIDDLE_X;  // captions centred
constexpr int CAPTION_DROP = 10;   // caption top below its button's top

constexpr int CONTINUE_SLOT = 0;
constexpr int QUIT_SLOT = 7;

// The translucent panel behind the buttons, both corners inside it.
constexpr int PANEL_LEFT = 164;
constexpr int PANEL_TOP = 48;
constexpr int PANEL_RIGHT = 475;
constexpr int PANEL_BOTTOM = 431;

// One button of the menu; its caption takes the label slot of the same number.
struct MenuRow {
    int slot;                 // button and label slot
    int y;                    // button top, pixels
    const char *caption_key;  // key in editor_texts
};

// Built in this order; Continue stands apart below the others.
const MenuRow MENU_ROWS[] = {
    {1, 60, "prop_ed"},  {2, 100, "save"},    {3, 140, "restore"}, {4, 180, "faction_ed"},
    {5, 220, "prep_ed"}, {6, 260, "help"},    {QUIT_SLOT, 300, "quit"},
    {CONTINUE_SLOT, 380, "continue"},
};

// The map as the editing screen shows it, dimmed under the panel.
void draw_menu_backdrop()
{
    clear_bitmap(back_buffer);
    edited_map.draw_map(0, 0);
    fill_translucent(PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM, makecol(0, 0, 0));
}

}  // namespace

int build_editor_menu()
{
    for (const MenuRow &row : MENU_ROWS) {
        create_button(row.slot, BUTTON_X, row.y, MENU_IMAGE_SET, NO_MARGIN);
        set_label(row.slot, CAPTION_X, row.y + CAPTION_DROP, get_text(editor_texts, row.caption_key),
                  LARGE_FONT, NO_WRAP, ALIGN_CENTRE, SHOW_AT_ONCE);
    }
    return 0;
}

int check_editor_menu_pictures()
{
    return check_image_set(MENU_IMAGE_SET);
}

int MapEditor::run_editor_menu()
{
    // Releases from before the menu opened must not act inside it.
    clear_key_latches();
    build_editor_menu();

    while (!button_clicked(CONTINUE_SLOT)) {
        if (button_clicked(QUIT_SLOT))
            break;
        draw_menu_backdrop();
        run_frame();
        if (key_released(KEY_ESC))
            break;
    }

    // Nor may releases made inside the menu act in the editor.
    clear_key_latches();
    // Asked again: a Quit click in the frame whose Escape closed the menu
    // still counts.
    if (button_clicked(QUIT_SLOT))
        quit = true;
    destroy_buttons();
    clear_labels();
    return 0;
}
