// The edited map and its tileset loader.
#include "editor/tile_map.h"

#include "app/shared.h"             // system_dir, tilesets_dir
#include "images/colour_key.h"       // key_light_magenta
#include "images/image_file.h"       // load_required_image
#include "platform/fatal.h"     // fatal_error

TileMap edited_map;

void TileMap::load_tileset(std::string name)
{
    std::string path = std::string(system_dir) + tilesets_dir + name + ".png";
    if (!exists(path.c_str()))
        path = std::string(system_dir) + tilesets_dir + name + ".bmp";
    if (!exists(path.c_str()))
        fatal_error(EXIT_IMAGE_UNREADABLE, "Cannot find the map tiles requested.\n" + path +
                                           " does not appear to exist.\n\n"
                                           "Currently, the engine is not able to handle this error.");
    BITMAP *image = load_required_image(path);
    key_light_magenta(image);
    // A second load replaces the picture; the map owns the old one.
    if (tileset)
        destroy_bitmap(tileset);
    tileset = image;
}
