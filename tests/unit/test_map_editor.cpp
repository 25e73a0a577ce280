// The tile map and the editing screen: tileset loading, draw_map's layer and
// row order with the overhang, and the editing loop's paint, pick and arrow
// rules, run headless frame by frame.
#include <allegro.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "expect_fatal.h"
#include "process_state.h"
#include "platform/fatal.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "widget_test_support.h"

namespace {

using namespace widget_test;
using fatal_test::expect_fatal;

// Made at run time: the colour depth is set by the test runner's main.
int magenta() { return makecol(255, 0, 255); }

// Tile n: its top 16 rows one colour, its cell part another. Odd tiles have
// three marked pixels in the cell part: light magenta, magenta, and the
// almost-magenta (255, 127, 255) which must stay visible.
int top_colour(int n) { return makecol(n * 9, 200, 40); }
int body_colour(int n) { return makecol(n * 9, 90, 220); }
const int MARK_Y = 20;  // pixel row of the marks within the tile picture

// A tileset `height` pixels tall; tiles past its bottom edge are cut off.
BITMAP *make_tileset(int height = (HIGHEST_TILE + 1) * TILE_HEIGHT)
{
    BITMAP *set = create_bitmap(64, height);
    clear_to_color(set, magenta());
    for (int n = 1; n <= HIGHEST_TILE; n++) {
        int y = n * TILE_HEIGHT;
        rectfill(set, 32, y, 63, y + TILE_OVERHANG - 1, top_colour(n));
        rectfill(set, 32, y + TILE_OVERHANG, 63, y + TILE_HEIGHT - 1, body_colour(n));
        if (n % 2 == 1) {
            putpixel(set, 32 + 5, y + MARK_Y, makecol(255, 128, 255));
            putpixel(set, 32 + 6, y + MARK_Y, magenta());
            putpixel(set, 32 + 7, y + MARK_Y, makecol(255, 127, 255));
        }
    }
    return set;
}

// Writes the picture as the tileset file at `path` and frees it.
void write_tileset(int (*save)(const char *, BITMAP *, const RGB *), const char *path, BITMAP *set)
{
    EXPECT_EQ(save(path, set, nullptr), 0) << path;
    destroy_bitmap(set);
}

void write_tileset_bmp(BITMAP *set)
{
    write_tileset(save_bmp, "system/images/tilesets/001.bmp", set);
}

void write_tileset_png(BITMAP *set)
{
    write_tileset(save_png, "system/images/tilesets/001.png", set);
}

TEST(Tileset, PngIsPreferredToBmp)
{
    GameFolder folder;
    write_tileset_bmp(make_tileset());
    BITMAP *plain = create_bitmap(64, (HIGHEST_TILE + 1) * TILE_HEIGHT);
    clear_to_color(plain, makecol(1, 2, 3));
    write_tileset_png(plain);
    edited_map.load_tileset("001");
    ASSERT_NE(edited_map.tileset, nullptr);
    EXPECT_EQ(getpixel(edited_map.tileset, 40, 60), makecol(1, 2, 3));
    process_state::reset();
}

TEST(Tileset, BmpIsLoadedWhenNoPngAndLightMagentaBecomesTransparent)
{
    GameFolder folder;
    write_tileset_bmp(make_tileset());
    edited_map.load_tileset("001");
    ASSERT_NE(edited_map.tileset, nullptr);
    int y = 1 * TILE_HEIGHT + MARK_Y;
    EXPECT_EQ(getpixel(edited_map.tileset, 32 + 5, y), magenta());
    EXPECT_EQ(getpixel(edited_map.tileset, 32 + 7, y), makecol(255, 127, 255));
    process_state::reset();
}

TEST(Tileset, MissingOrUndecodableFileIsFatalWithStatusOne)
{
    GameFolder folder;
    expect_fatal([] { edited_map.load_tileset("001"); }, 1,
                 "Cannot find the map tiles requested.\nsystem/images/tilesets/001.bmp does not appear to exist.");

    FILE *junk = fopen("system/images/tilesets/001.png", "wb");
    fputs("this is not a picture", junk);
    fclose(junk);
    expect_fatal([] { edited_map.load_tileset("001"); }, 1, "system/images/tilesets/001.png");
}

class DrawMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        edited_map.tileset = make_tileset();
        replace_color(edited_map.tileset, makecol(255, 128, 255), magenta());
        clear_bitmap(back_buffer);
    }
    void TearDown() override { process_state::reset(); }
    static int at(int x, int y) { return getpixel(back_buffer, x, y); }
    int (&layer(int l))[MAP_COLUMNS][MAP_ROWS] { return edited_map.cells[l]; }
};

TEST_F(DrawMap, EmptyMapLeavesTheViewCleared)
{
    edited_map.cells[0][VIEW_COLUMNS][0] = 4;  // outside the view
    edited_map.cells[0][0][VIEW_ROWS] = 4;
    edited_map.draw_map(0, 0);
    for (int y = 0; y < SCREEN_HEIGHT; y += 7)
        for (int x = 0; x < SCREEN_WIDTH; x += 7)
            ASSERT_EQ(at(x, y), 0) << x << ", " << y;
}

TEST_F(DrawMap, TileStandsOnItsCellAndRisesIntoTheCellAbove)
{
    layer(0)[3][2] = 4;
    edited_map.draw_map(0, 0);
    EXPECT_EQ(at(96, 64), body_colour(4));
    EXPECT_EQ(at(127, 95), body_colour(4));
    EXPECT_EQ(at(96, 48), top_colour(4));
    EXPECT_EQ(at(127, 63), top_colour(4));
    EXPECT_EQ(at(96, 47), 0);
    EXPECT_EQ(at(128, 64), 0);
    EXPECT_EQ(at(96, 96), 0);
}

TEST_F(DrawMap, RowZeroOverhangIsCutAndCornerCellsDraw)
{
    layer(0)[0][0] = 2;
    layer(0)[19][14] = 2;
    edited_map.draw_map(0, 0);
    EXPECT_EQ(at(0, 0), body_colour(2));
    EXPECT_EQ(at(639, 479), body_colour(2));
    EXPECT_EQ(at(639, 432), top_colour(2));
}

TEST_F(DrawMap, LowerRowOverhangCoversTheRowAbove)
{
    layer(0)[2][4] = 2;
    layer(0)[2][5] = 4;
    edited_map.draw_map(0, 0);
    EXPECT_EQ(at(70, 128), body_colour(2));     // upper half of row 4's cell
    EXPECT_EQ(at(70, 150), top_colour(4));      // lower half: row 5's overhang
    EXPECT_EQ(at(70, 165), body_colour(4));
}

// The image ends 20 rows into tile 5: tile 5 draws those rows only, and
// tile 9, wholly below the image, draws nothing.
TEST_F(DrawMap, TilesPastAShortTilesetDrawOnlyWhatIsInside)
{
    destroy_bitmap(edited_map.tileset);
    edited_map.tileset = make_tileset(5 * TILE_HEIGHT + 20);
    layer(0)[3][3] = 5;
    layer(0)[6][3] = 9;
    edited_map.draw_map(0, 0);
    // Both pictures would cover y = 80 to 127.
    EXPECT_EQ(at(96, 80), top_colour(5));
    EXPECT_EQ(at(127, 95), top_colour(5));
    EXPECT_EQ(at(127, 99), body_colour(5));
    EXPECT_EQ(at(96, 100), 0);
    EXPECT_EQ(at(127, 127), 0);
    for (int y = 80; y < 128; y++)
        for (int x = 192; x < 224; x++)
            ASSERT_EQ(at(x, y), 0) << x << ", " << y;
}

TEST_F(DrawMap, HigherLayerCoversLowerLayersAndTheirOverhang)
{
    layer(0)[2][4] = 2;
    layer(0)[2][5] = 4;
    layer(1)[2][4] = 6;
    edited_map.draw_map(0, 0);
    EXPECT_EQ(at(70, 150), body_colour(6));
    EXPECT_EQ(at(70, 165), body_colour(4));
}

TEST_F(DrawMap, MagentaShowsWhatIsBeneath)
{
    layer(0)[1][1] = 2;  // solid
    layer(1)[1][1] = 3;  // with marks
    edited_map.draw_map(0, 0);
    int y = 32 - TILE_OVERHANG + MARK_Y;
    EXPECT_EQ(at(32 + 5, y), body_colour(2));
    EXPECT_EQ(at(32 + 6, y), body_colour(2));
    EXPECT_EQ(at(32 + 7, y), makecol(255, 127, 255));
    EXPECT_EQ(at(32 + 8, y), body_colour(3));
}

class EditingLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_tileset_bmp(make_tileset());
        set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
    }
    void TearDown() override { process_state::reset(); }
    // Runs the editing loop on `inputs` (entry k is in force while frame k
    // is drawn, and entry k + 1 is what the loop reads right after it); the
    // loop quits after the last entry's frame, with every input let go.
    void run(std::vector<FrameInput> inputs, std::function<void(int)> inspect = nullptr)
    {
        int last = static_cast<int>(inputs.size()) - 1;
        inputs.push_back(FrameInput{});
        FrameScript script{inputs, [&](int frame) {
                               if (inspect)
                                   inspect(frame);
                               if (frame == last)
                                   editor_state.quit = true;
                           }};
        start_script(script);
        // Each start loads the tileset afresh; drop the previous run's.
        if (edited_map.tileset)
            destroy_bitmap(edited_map.tileset);
        edited_map.tileset = nullptr;
        editor_state.run_map_editor();
        stop_script();
    }

    GameFolder folder;
};

FrameInput at_cell(int column, int row, int buttons = 0)
{
    return {column * 32 + 10, row * 32 + 10, buttons};
}

FrameInput keys_down(bool left, bool right, FrameInput input = {})
{
    input.left_arrow = left;
    input.right_arrow = right;
    return input;
}

struct RuleCase {
    const char *name;
    int selected;                         // before the screen starts
    std::map<std::pair<int, int>, int> cells;  // layer 0 (column, row) -> tile, before
    std::vector<FrameInput> inputs;
    int expect_selected;
    std::map<std::pair<int, int>, int> expect_cells;
};

void PrintTo(const RuleCase &c, std::ostream *out)
{
    *out << c.name;
}

// An arrow pressed for one frame and released in the next, n times over.
std::vector<FrameInput> taps(bool left, int n)
{
    std::vector<FrameInput> inputs;
    for (int i = 0; i < n; i++) {
        inputs.push_back(keys_down(left, !left));
        inputs.push_back({});
    }
    return inputs;
}

const RuleCase RULE_CASES[] = {
    {"LeftButtonPaints", 7, {}, {at_cell(3, 2), at_cell(3, 2, MOUSE_LEFT)}, 7, {{{3, 2}, 7}}},
    {"DraggingPaintsEveryCellSampled", 5, {},
     {at_cell(1, 1), at_cell(1, 1, MOUSE_LEFT), at_cell(2, 1, MOUSE_LEFT), at_cell(3, 1, MOUSE_LEFT),
      at_cell(3, 1, MOUSE_LEFT)},
     5,
     {{{1, 1}, 5}, {{2, 1}, 5}, {{3, 1}, 5}, {{4, 1}, 0}}},
    {"ZeroErases", 0, {{{3, 2}, 9}}, {at_cell(3, 2), at_cell(3, 2, MOUSE_LEFT)}, 0, {{{3, 2}, 0}}},
    {"RightButtonPicks", 2, {{{4, 4}, 9}}, {at_cell(4, 4), at_cell(4, 4, MOUSE_RIGHT)}, 9, {{{4, 4}, 9}}},
    {"PickingAnEmptyCellSelectsZero", 2, {}, {at_cell(6, 6), at_cell(6, 6, MOUSE_RIGHT)}, 0, {}},
    {"BothButtonsPaintAndKeepTheSelection", 2, {{{4, 4}, 9}},
     {at_cell(4, 4), at_cell(4, 4, MOUSE_LEFT | MOUSE_RIGHT)}, 2, {{{4, 4}, 2}}},
    {"PaintUsesTheCellShownInTheFrame", 7, {}, {at_cell(3, 2), at_cell(9, 9, MOUSE_LEFT)}, 7,
     {{{3, 2}, 7}, {{9, 9}, 0}}},
    {"RightStepsUpToTwentyFive", 0, {}, taps(false, 27), 25, {}},
    {"LeftStopsAtZero", 1, {}, taps(true, 3), 0, {}},
    {"HeldArrowStepsOnce", 3, {}, {keys_down(false, true), keys_down(false, true), FrameInput{}}, 4, {}},
    {"LeftAndRightTogetherCancel", 5, {}, {keys_down(true, true), FrameInput{}}, 5, {}},
    {"LeftAndRightTogetherAtZeroGiveOne", 0, {}, {keys_down(true, true), FrameInput{}}, 1, {}},
    // The button and the arrow's release are read after the same frame.
    {"PaintComesBeforeTheArrows", 5, {},
     {keys_down(false, true, at_cell(3, 2)), at_cell(3, 2), at_cell(3, 2, MOUSE_LEFT)}, 6, {{{3, 2}, 5}}},
    {"PickComesBeforeTheArrows", 5, {{{4, 4}, 9}},
     {keys_down(true, false, at_cell(4, 4)), at_cell(4, 4), at_cell(4, 4, MOUSE_RIGHT)}, 8, {{{4, 4}, 9}}},
    // A position past the screen is taken as its edge.
    {"PointerPastTheViewPaintsItsEdgeCell", 7, {}, {FrameInput{700, 520}, FrameInput{700, 520, MOUSE_LEFT}}, 7,
     {{{19, 14}, 7}}},
};

class EditingRules : public EditingLoop, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(EditingRules, ChangeTheMapAndSelectionAsTheUserExpects)
{
    const RuleCase &c = GetParam();
    for (const auto &[cell, tile] : c.cells)
        edited_map.cells[0][cell.first][cell.second] = tile;
    editor_state.selected_tile = c.selected;
    run(c.inputs);
    EXPECT_EQ(editor_state.selected_tile, c.expect_selected);
    for (const auto &[cell, tile] : c.expect_cells)
        EXPECT_EQ(edited_map.cells[0][cell.first][cell.second], tile)
            << "cell " << cell.first << ", " << cell.second;
    for (int l = 1; l < MAP_LAYERS; l++)
        for (int col = 0; col < MAP_COLUMNS; col++)
            for (int row = 0; row < MAP_ROWS; row++)
                ASSERT_EQ(edited_map.cells[l][col][row], 0) << "only layer 0 is painted";
    // The view is columns 0 to 19 and rows 0 to 14.
    for (int col = 0; col < MAP_COLUMNS; col++)
        for (int row = 0; row < MAP_ROWS; row++)
            if (col >= 20 || row >= 15) {
                ASSERT_EQ(edited_map.cells[0][col][row], 0) << "cell " << col << ", " << row << " outside the view";
            }
}

INSTANTIATE_TEST_SUITE_P(MapEditor, EditingRules, ::testing::ValuesIn(RULE_CASES),
                         [](const ::testing::TestParamInfo<RuleCase> &info) { return info.param.name; });

// The menu opens only on Escape, maybe after an hour of painting: its
// pictures are read before the editor's first frame, so a missing one ends
// the run before there is work to lose.
TEST_F(EditingLoop, MissingMenuPictureEndsTheRunBeforeTheFirstFrame)
{
    for (const char *suffix : {"_u.png", "_d.png", "_h.png"}) {
        SCOPED_TRACE(suffix);
        write_image_set("big_01", 256, 34, {makecol(200, 0, 0), makecol(0, 200, 0), makecol(0, 0, 200)});
        std::remove(button_path("big_01", suffix).c_str());
        expect_fatal(
            [] {
                frame_hooks.present = [] {
                    fputs("the editor presented a frame\n", stderr);
                    _exit(3);
                };
                start_map_editor();
            },
            EXIT_IMAGE_UNREADABLE, "Cannot load the image system/images/buttons/big_01" + std::string(suffix));
    }
}

// The cursor square lights its 32 x 32 cell, corners included, and nothing
// around it: not the 16 rows above that its tile's picture reaches into.
TEST_F(EditingLoop, CursorSquareLightsTheCellUnderThePointerOnly)
{
    struct Case {
        int x, y;
        int square_x, square_y;  // expected top-left of the lit cell
    };
    const Case cases[] = {{31, 31, 0, 0}, {32, 32, 32, 32}, {300, 200, 288, 192}, {639, 479, 608, 448}, {0, 0, 0, 0}};
    const int lit = makecol(127, 127, 127);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const int sx = c.square_x, sy = c.square_y;
        const std::vector<std::pair<int, int>> inside = {{sx, sy}, {sx + 31, sy}, {sx, sy + 31}, {sx + 31, sy + 31}};
        const std::vector<std::pair<int, int>> around = {{sx - 1, sy},      {sx + 32, sy + 31}, {sx, sy - 1},
                                                         {sx + 31, sy - 16}, {sx, sy + 32},      {sx + 31, sy - 1}};
        std::vector<std::pair<int, int>> lit_inside, lit_around;
        run({FrameInput{c.x, c.y}}, [&](int) {
            for (const auto &[x, y] : inside)
                if (getpixel(back_buffer, x, y) != lit)
                    lit_inside.push_back({x, y});
            for (const auto &[x, y] : around)
                if (getpixel(back_buffer, x, y) > 0)  // -1 off the screen
                    lit_around.push_back({x, y});
        });
        EXPECT_EQ(lit_inside, (std::vector<std::pair<int, int>>{})) << "corners not lit";
        EXPECT_EQ(lit_around, (std::vector<std::pair<int, int>>{})) << "lit around the cell";
    }
}

// The selected tile's picture has its top-left corner 8 pixels right of and
// 8 above the pointer, cut by the screen's edges, never moved onto it.
TEST_F(EditingLoop, SelectedTileIsPreviewedBesideThePointer)
{
    struct Probe {
        int x, y;
        int colour;
    };
    struct Case {
        const char *name;
        int x, y;          // the pointer
        int tile;          // selected
        int tile_pixels;   // pixels in the tile's colours on the whole screen
        std::vector<Probe> probes;
    };
    const int lit = makecol(127, 127, 127);
    const Case cases[] = {
        {"whole, at (108, 92)", 100, 100, 6, 32 * 48,
         {{128, 92, top_colour(6)}, {128, 107, top_colour(6)}, {128, 108, body_colour(6)},
          {139, 139, body_colour(6)}, {107, 100, lit}, {140, 100, 0}, {128, 91, 0}}},
        {"tile 0 has none", 100, 100, 0, 0, {{128, 92, 0}, {128, 108, 0}}},
        {"at (0, 0): its top 8 rows cut off", 0, 0, 6, 32 * 40,
         {{39, 0, top_colour(6)}, {39, 7, top_colour(6)}, {39, 8, body_colour(6)}, {39, 39, body_colour(6)},
          {40, 8, 0}, {39, 40, 0}, {7, 8, lit}}},
        {"at (639, 479): wholly off the screen", 639, 479, 6, 0, {{639, 479, lit}, {608, 448, lit}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor_state.selected_tile = c.tile;
        int tile_pixels = 0;
        std::vector<int> seen;
        run({FrameInput{c.x, c.y}}, [&](int) {
            for (int y = 0; y < SCREEN_HEIGHT; y++)
                for (int x = 0; x < SCREEN_WIDTH; x++) {
                    int pixel = getpixel(back_buffer, x, y);
                    tile_pixels += pixel == top_colour(6) || pixel == body_colour(6);
                }
            for (const Probe &p : c.probes)
                seen.push_back(getpixel(back_buffer, p.x, p.y));
        });
        EXPECT_EQ(tile_pixels, c.tile_pixels);
        for (size_t i = 0; i < c.probes.size(); i++)
            EXPECT_EQ(seen[i], c.probes[i].colour) << "at " << c.probes[i].x << ", " << c.probes[i].y;
    }
}

}  // namespace
