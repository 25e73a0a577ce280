// Image buttons: numbered slots that show up, hover and down pictures as
// the pointer moves and presses, and record a click on release.
//
// State: button_table, MAX_BUTTONS slots; an active slot owns its three
// pictures until destroy_buttons frees them when its screen closes.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>

// Button slots in button_table.
constexpr int MAX_BUTTONS = 100;

// One image button: its pictures, its place and its state this frame.
struct Button {
    BITMAP *down_image;   // "_d.png", shown while pressed
    BITMAP *hover_image;  // "_h.png", shown while the pointer is over it
    BITMAP *up_image;     // "_u.png", shown at rest; gives the size
    bool active;          // the slot holds a button
    bool clicked;         // set by update_buttons, cleared only by create_button
    bool pressed;         // left button held over it at the last update
    bool hovered;         // pointer over it, left button up, at the last update
    int32_t height;       // of up_image, pixels
    int32_t width;        // of up_image, pixels
    int32_t margin_x;     // hit area widening left and right, pixels
    int32_t margin_y;     // hit area widening above and below, pixels
    int32_t x;            // left edge on back_buffer
    int32_t y;            // top edge on back_buffer
};

extern Button button_table[MAX_BUTTONS];  // by slot; a lower slot takes the pointer first

// Places a button with image set `image_name` at (x, y). A picture that
// cannot be loaded is fatal (EXIT_IMAGE_UNREADABLE).
int create_button(int slot, int x, int y, const std::string &image_name, int margin);

// The margin of a button whose hit area is its picture alone.
constexpr int NO_MARGIN = 0;
// Loads the set's three pictures as create_button does and frees them again,
// touching no slot: a screen that opens later can have its pictures found
// missing before the user has done any work. Fatal as create_button.
int check_image_set(const std::string &image_name);
// Moves every active button on by the pointer: hover, press, and a click
// on a release over it. Only the lowest slot under the pointer reacts.
void update_buttons();
// Draws every active button's picture for its state into back_buffer.
void draw_buttons();
// The slot's click; stays true until the slot is created again.
bool button_clicked(int slot);
// Frees every slot's pictures and makes every slot inactive.
int destroy_buttons();
