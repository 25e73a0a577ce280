// The map being edited: four layers of 120 x 120 tile numbers and the
// tileset image the tile pictures come from.
//
// State: edited_map, in zero-initialised static storage for the whole run;
// it lives only in memory (nothing is loaded or saved).
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>

// The map's size: layers drawn bottom first, and cells across and down.
constexpr int MAP_LAYERS = 4;
constexpr int MAP_COLUMNS = 120;
constexpr int MAP_ROWS = 120;
constexpr int CELL_SIZE = 32;         // a cell on screen, pixels square
constexpr int TILE_WIDTH = 32;        // a tile picture, pixels
constexpr int TILE_HEIGHT = 48;       // it rises TILE_OVERHANG above its cell
constexpr int TILE_OVERHANG = TILE_HEIGHT - CELL_SIZE;
constexpr int TILESET_COLUMN_X = 32;  // left edge of the tile column in a tileset
constexpr int HIGHEST_TILE = 25;      // largest tile number the editor offers

// The tile numbers of every layer and cell, and the pictures they name.
struct TileMap {
    // [layer][column][row]: the rows of one column lie next to each other.
    // 0 is empty, n >= 1 is tile n. Callers keep every index in range.
    int32_t cells[MAP_LAYERS][MAP_COLUMNS][MAP_ROWS];
    BITMAP *tileset;  // owned; null until load_tileset

    // Loads system/images/tilesets/<name>.png, else .bmp, and makes light
    // magenta transparent. A missing or undecodable file is fatal.
    void load_tileset(std::string name);
    // Draws the 20 x 15 cells from (first_column, first_row) of all layers
    // into back_buffer. Defined with the editing screen.
    void draw_map(int first_column, int first_row);
};

extern TileMap edited_map;  // the one map, for the whole run
