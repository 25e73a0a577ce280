// Expected pictures drawn with the program's own code.
// First: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "expected.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text/text_draw.h"

void load_shipped_assets()
{
    if (edited_map.tileset)
        return;
    std::string game = GAME_DIR;
    edited_map.tileset = load_bitmap((game + "/system/images/tilesets/001.png").c_str(), nullptr);
    replace_color(edited_map.tileset, makecol(255, 128, 255), makecol(255, 0, 255));
    load_font(SMALL_FONT, game + "/system/images/fonts/standard.bmp", 8, 8);
    load_font(LARGE_FONT, game + "/system/images/fonts/lat16w.bmp", 16, 16);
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

Screenshot map_with_tiles(const std::vector<PlacedTile> &tiles)
{
    load_shipped_assets();
    memset(edited_map.cells, 0, sizeof edited_map.cells);
    for (const PlacedTile &placed : tiles)
        edited_map.cells[0][placed.column][placed.row] = placed.tile;
    Screenshot picture = draw_expected([] { edited_map.draw_map(0, 0); });
    memset(edited_map.cells, 0, sizeof edited_map.cells);
    return picture;
}

Screenshot map_with_tile(int column, int row, int tile)
{
    return map_with_tiles({{column, row, tile}});
}

namespace {

// The part of the screen the overlay's box and text lie in.
constexpr int FPS_AREA_X = 0;
constexpr int FPS_AREA_Y = OVERLAY_TOP - 8;
constexpr int FPS_AREA_W = 64;
constexpr int FPS_AREA_H = 30;

// That part of a full-screen picture.
Screenshot fps_area(const Screenshot &full)
{
    Screenshot part;
    part.width = FPS_AREA_W;
    part.height = FPS_AREA_H;
    for (int y = 0; y < FPS_AREA_H; y++)
        for (int x = 0; x < FPS_AREA_W; x++)
            part.pixels.push_back(full.at(FPS_AREA_X + x, FPS_AREA_Y + y));
    return part;
}

// The overlay as drawn over the empty map for each figure 0 .. 60, made once.
const std::vector<Screenshot> &overlay_pictures()
{
    static std::vector<Screenshot> pictures;
    if (pictures.empty()) {
        load_shipped_assets();
        for (int fps = 0; fps <= FRAMES_PER_SECOND; fps++)
            pictures.push_back(fps_area(draw_expected([fps] {
                set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
                drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
                rectfill(back_buffer, OVERLAY_LEFT, OVERLAY_TOP, OVERLAY_RIGHT, OVERLAY_BOTTOM,
                         makecol(0, 0, 255));
                solid_mode();
                draw_text_centered(SMALL_FONT, OVERLAY_TEXT_X, OVERLAY_TEXT_Y, "FPS: " + std::to_string(fps), -1);
            })));
    }
    return pictures;
}

constexpr int POINTER_TIP = 32;  // the pointer picture's hot spot, both axes

BITMAP *pointer_picture()
{
    static BITMAP *picture =
        load_bitmap((std::string(GAME_DIR) + "/system/images/mouse/pointer_01.bmp").c_str(), nullptr);
    return picture;
}

}  // namespace

int overlay_fps(XSession &x)
{
    const std::vector<Screenshot> &pictures = overlay_pictures();
    Screenshot shown = x.grab(FPS_AREA_X, FPS_AREA_Y, FPS_AREA_W, FPS_AREA_H);
    for (size_t fps = 0; fps < pictures.size(); fps++)
        if (shown.pixels == pictures[fps].pixels)
            return static_cast<int>(fps);
    return -1;
}

namespace {

// Opaque pixels of the shipped pointer picture, tip at (px, py), that the
// screen does not show; -1 when the picture is missing or wholly off screen.
long pointer_pixels_unlike(XSession &x, int px, int py)
{
    BITMAP *picture = pointer_picture();
    if (!picture)
        return -1;
    int left = px - POINTER_TIP, top = py - POINTER_TIP;
    int grab_left = std::max(left, 0), grab_top = std::max(top, 0);
    int grab_right = std::min(left + picture->w, SCREEN_WIDTH), grab_bottom = std::min(top + picture->h, SCREEN_HEIGHT);
    if (grab_right <= grab_left || grab_bottom <= grab_top)
        return -1;
    Screenshot shot = x.grab(grab_left, grab_top, grab_right - grab_left, grab_bottom - grab_top);
    int mask = bitmap_mask_color(picture);
    long unlike = 0;
    for (int sy = grab_top; sy < grab_bottom; sy++)
        for (int sx = grab_left; sx < grab_right; sx++) {
            int c = getpixel(picture, sx - left, sy - top);
            uint32_t rgb = (static_cast<uint32_t>(getr(c)) << 16) | (getg(c) << 8) | getb(c);
            if (c != mask && shot.at(sx - grab_left, sy - grab_top) != rgb)
                unlike++;
        }
    return unlike;
}

}  // namespace

bool pointer_drawn_at(XSession &x, int px, int py)
{
    return pointer_pixels_unlike(x, px, py) == 0;
}

bool point_at(XSession &x, int px, int py, int timeout_ms)
{
    // Checked in this order: a pointer drawn at the target with the X pointer
    // warped away means the warp came first and its motion is still to come.
    long unlike = -1;
    std::pair<int, int> pointer;
    bool there = wait_until(
        [&] {
            unlike = pointer_pixels_unlike(x, px, py);
            pointer = x.pointer_position();
            if (unlike == 0 && pointer == std::make_pair(px, py))
                return true;
            // Two motions, as a move to where the pointer already is sends none.
            x.move_pointer(px + 1, py);
            x.move_pointer(px, py);
            return false;
        },
        timeout_ms);
    if (!there) {
        ADD_FAILURE() << "waited " << timeout_ms << " ms for the program to draw its pointer at (" << px << ", " << py
                      << "): "
                      << (unlike < 0 ? std::string("the pointer picture cannot be compared there")
                                     : std::to_string(unlike) + " of the pointer picture's pixels still differ there")
                      << ", the X pointer is at ("
                      << pointer.first << ", " << pointer.second << "); the screen then: " << x.save_screen();
        return false;
    }
    // A frame reads the pointer three times (cursor, preview, pointer), so the
    // one that showed it here may still have drawn the rest one pixel off:
    // let two whole frames pass with it at rest.
    return x.wait_frames(2, "the pointer at rest");
}
