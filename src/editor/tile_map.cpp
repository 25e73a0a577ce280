// The edited map and its tileset loader.
#include "editor/tile_map.h"

#include "app/shared.h"

TileMap edited_map;

void TileMap::load_tileset(std::string name)
{
    std::string path = std::string(system_dir) + tilesets_dir + name + ".png";
    if (!exists(path.c_str()))
        path = std::string(system_dir) + tilesets_dir + name + ".bmp";
    if (!exists(path.c_str()))
        fatal_error(EXIT_IMAGE_FAILED, "Cannot find the map tiles requested.\n" + path +
                                           " does not appear to exist.\n\n"
                                           "Currently, the engine is not able to handle this error.");
    BITMAP *image = load_required_image(path);
    replace_color(image, makecol(255, 128, 255), makecol(255, 0, 255));
    // A second load replaces the picture; the map owns the old one.
    if (tileset)
        destroy_bitmap(tileset);
    tileset = image;
}
