// The editing loop and draw_map.
#include "editor/editing_screen.h"

#include <allegro.h>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "editor/tile_map.h"
#include "widgets/editor_menu.h"

MapEditor editor_state;

namespace {

constexpr int PREVIEW_OFFSET_X = 8;   // selected tile's picture, right of the pointer
constexpr int PREVIEW_OFFSET_Y = -8;  // and above it

int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

}  // namespace

void TileMap::draw_map(int first_column, int first_row)
{
    for (int layer = 0; layer < MAP_LAYERS; layer++)
        for (int r = 0; r < VIEW_ROWS; r++)
            for (int c = 0; c < VIEW_COLUMNS; c++) {
                int tile = cells[layer][first_column + c][first_row + r];
                if (tile == 0)
                    continue;
                masked_blit(tileset, back_buffer, TILESET_COLUMN_X, tile * TILE_HEIGHT, c * CELL_SIZE,
                            r * CELL_SIZE - TILE_OVERHANG, TILE_WIDTH, TILE_HEIGHT);
            }
}

int MapEditor::run_map_editor()
{
    quit = false;
    clear_key_latches();
    edited_map.load_tileset("001");

    while (!quit) {
        clear_bitmap(back_buffer);
        edited_map.draw_map(0, 0);

        // The cell index must stay inside the view even if the input layer
        // ever reports a position off the screen.
        cursor_column = clamp(mouse_x / CELL_SIZE, 0, VIEW_COLUMNS - 1);
        cursor_row = clamp(mouse_y / CELL_SIZE, 0, VIEW_ROWS - 1);
        cursor_x = cursor_column * CELL_SIZE;
        cursor_y = cursor_row * CELL_SIZE;

        fill_translucent(cursor_x, cursor_y, cursor_x + CELL_SIZE - 1, cursor_y + CELL_SIZE - 1,
                         makecol(255, 255, 255));

        if (selected_tile != 0)
            masked_blit(edited_map.tileset, back_buffer, TILESET_COLUMN_X, selected_tile * TILE_HEIGHT,
                        mouse_x + PREVIEW_OFFSET_X, mouse_y + PREVIEW_OFFSET_Y, TILE_WIDTH, TILE_HEIGHT);

        run_frame();

        // Held, not clicked: dragging paints a trail; painting wins over picking.
        int32_t &cell = edited_map.cells[current_layer][cursor_column][cursor_row];
        if (mouse_b & MOUSE_LEFT)
            cell = selected_tile;
        if (mouse_b & MOUSE_RIGHT)
            selected_tile = cell;
        if (key_released(KEY_LEFT) && selected_tile > 0)
            selected_tile--;
        if (key_released(KEY_RIGHT) && selected_tile < HIGHEST_TILE)
            selected_tile++;
        if (key_released(KEY_ESC))
            run_editor_menu();
    }
    return 0;
}

void start_map_editor()
{
    // The menu loads its pictures only when it opens, after the user may
    // have painted; a missing one must end the run before that work starts.
    check_editor_menu_pictures();
    editor_state.run_map_editor();
}
