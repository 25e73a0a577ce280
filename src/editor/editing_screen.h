// The map editing screen, the program's main loop: paint with the left
// button, pick with the right, step the tile with Left and Right, open the
// menu with Escape.
//
// State: editor_state, in zero-initialised static storage; it keeps its
// values while the menu is open.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <cstdint>

constexpr int VIEW_COLUMNS = 20;  // map columns across the 640-pixel view
constexpr int VIEW_ROWS = 15;     // map rows down the 480-pixel view

// The editing screen's state between frames, and its two loops.
struct MapEditor {
    bool quit;                // ends the editing loop; set only by the menu's Quit
    int32_t selected_tile;    // 0 .. HIGHEST_TILE; what the left button paints
    int32_t current_layer;    // layer painted and picked; stays 0
    int32_t cursor_column;    // map cell under the pointer, every frame
    int32_t cursor_row;
    int32_t cursor_x;         // top-left pixel of the cursor square
    int32_t cursor_y;

    // The editing loop; returns once the user has quit.
    int run_map_editor();
    // The modal editor menu; sets quit on Quit.
    int run_editor_menu();
};

extern MapEditor editor_state;  // the one editor, for the whole run

// Checks the editor menu's pictures (fatal if one is missing or unreadable),
// then runs the editing screen on editor_state until the user quits.
void start_map_editor();
