// Expected pictures drawn with the program's own code.
#include "expected.h"

#include <allegro.h>

#include <cstring>

#include "app/shared.h"
#include "editor/tile_map.h"
#include "text/fonts.h"

void load_shipped_assets()
{
    if (edited_map.tileset)
        return;
    std::string game = GAME_DIR;
    edited_map.tileset = load_bitmap((game + "/system/images/tilesets/001.png").c_str(), nullptr);
    replace_color(edited_map.tileset, makecol(255, 128, 255), makecol(255, 0, 255));
    load_font(1, game + "/system/images/fonts/standard.bmp", 8, 8);
    load_font(2, game + "/system/images/fonts/lat16w.bmp", 16, 16);
}

Screenshot draw_expected(const std::function<void()> &draw)
{
    clear_bitmap(back_buffer);
    draw();
    Screenshot shot;
    shot.width = back_buffer->w;
    shot.height = back_buffer->h;
    shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            int c = getpixel(back_buffer, x, y);
            shot.pixels[static_cast<size_t>(y) * shot.width + x] =
                (static_cast<uint32_t>(getr(c)) << 16) | (getg(c) << 8) | getb(c);
        }
    return shot;
}

int count_differences(const Screenshot &a, const Screenshot &b, int x, int y, int w, int h)
{
    int differences = 0;
    for (int row = y; row < y + h; row++)
        for (int col = x; col < x + w; col++)
            if (row >= 0 && col >= 0 && row < a.height && col < a.width && row < b.height && col < b.width &&
                a.at(col, row) != b.at(col, row))
                differences++;
    return differences;
}

Screenshot map_with_tile(int column, int row, int tile)
{
    load_shipped_assets();
    memset(edited_map.cells, 0, sizeof edited_map.cells);
    edited_map.cells[0][column][row] = tile;
    Screenshot picture = draw_expected([] { edited_map.draw_map(0, 0); });
    edited_map.cells[0][column][row] = 0;
    return picture;
}
