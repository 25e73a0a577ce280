// The button table: loading image sets, following the pointer, drawing.
#include "widgets/buttons.h"

#include <allegro.h>

#include <string>

#include "app/shared.h"
#include "images/image_file.h"  // load_required_image

namespace {

// File endings of the three pictures of an image set.
const char *const UP_SUFFIX = "_u.png";
const char *const DOWN_SUFFIX = "_d.png";
const char *const HOVER_SUFFIX = "_h.png";

}  // namespace

Button button_table[MAX_BUTTONS];

namespace {

BITMAP *load_button_picture(const std::string &image_name, const char *suffix)
{
    // A button without its picture has no size and nothing to draw, so a
    // missing file stops the program with its name rather than later.
    return load_required_image(std::string(system_dir) + buttons_dir + image_name + suffix);
}

// Frees the slot's pictures and forgets them, so nothing is freed twice.
void free_pictures(Button &button)
{
    BITMAP **pictures[] = {&button.up_image, &button.down_image, &button.hover_image};
    for (BITMAP **picture : pictures) {
        if (*picture)
            destroy_bitmap(*picture);
        *picture = nullptr;
    }
}

// Inclusive on every side: the area reaches one pixel past the picture's
// right and bottom edges.
bool pointer_over(const Button &button)
{
    return mouse_x >= button.x - button.margin_x && mouse_x <= button.x + button.width + button.margin_x &&
           mouse_y >= button.y - button.margin_y && mouse_y <= button.y + button.height + button.margin_y;
}

}  // namespace

int create_button(int slot, int x, int y, const std::string &image_name, int margin)
{
    Button &button = button_table[slot];
    // Screens only fill empty slots; should one ever reuse a live slot, its
    // old pictures are let go instead of leaked.
    free_pictures(button);

    button.active = true;
    button.x = x;
    button.y = y;
    button.clicked = false;
    button.pressed = false;
    button.hovered = false;

    button.up_image = load_button_picture(image_name, UP_SUFFIX);
    button.down_image = load_button_picture(image_name, DOWN_SUFFIX);
    button.hover_image = load_button_picture(image_name, HOVER_SUFFIX);

    button.height = button.up_image->h;
    button.width = button.up_image->w;
    button.margin_x = margin;
    button.margin_y = margin;
    return 0;
}

int check_image_set(const std::string &image_name)
{
    for (const char *suffix : {UP_SUFFIX, DOWN_SUFFIX, HOVER_SUFFIX})
        destroy_bitmap(load_button_picture(image_name, suffix));
    return 0;
}

// Per active slot, once a frame ("over" = pointer inside and no lower slot
// has claimed it in this update):
//
//   state now   | not over | over, left down | over, left up
//   Idle        | Idle     | Pressed         | Hover
//   Hover       | Idle     | Pressed         | Hover
//   Pressed     | Idle     | Pressed         | Hover + click
void update_buttons()
{
    bool pointer_taken = false;
    bool left_down = (mouse_b & MOUSE_LEFT) != 0;  // only the left button presses

    for (Button &button : button_table) {
        if (!button.active)
            continue;
        if (pointer_taken || !pointer_over(button)) {
            button.pressed = false;
            button.hovered = false;
            continue;
        }
        if (left_down) {
            button.hovered = false;
            button.pressed = true;
        } else {
            if (button.pressed)
                button.clicked = true;
            button.pressed = false;
            button.hovered = true;
        }
        pointer_taken = true;
    }
}

// Ascending order: where buttons overlap, the higher slot is drawn on top.
void draw_buttons()
{
    for (const Button &button : button_table) {
        if (!button.active)
            continue;
        BITMAP *picture = button.up_image;
        if (button.hovered)
            picture = button.hover_image;
        else if (button.pressed)
            picture = button.down_image;
        draw_sprite(back_buffer, picture, button.x, button.y);
    }
}

bool button_clicked(int slot)
{
    const Button &button = button_table[slot];
    return button.active && button.clicked;
}

int destroy_buttons()
{
    // The flags stay: an inactive slot hides them and create_button resets them.
    for (Button &button : button_table) {
        button.active = false;
        free_pictures(button);
    }
    return 0;
}
