// The editing screen as a user drives it: painting, picking, stepping the
// tile with the arrows, and the Tab-switched frame-rate overlay.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "app/frame_cycle.h"
#include "app/shared.h"

namespace {

// A running editor in its own X server, ready for input.
class Editor : public ::testing::Test {
protected:
    void start(const char *settings = WINDOWED_EN)
    {
        game = std::make_unique<GameCopy>(settings);
        run = start_program(*game, x.display_name());
        ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
        ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    }

    void TearDown() override
    {
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    uint32_t pixel(int px, int py) { return x.grab(px, py, 1, 1).at(0, 0); }

    // Clicks `button` with the pointer on the cell, once the program has it there.
    void click_cell(int column, int row, int button)
    {
        ASSERT_TRUE(point_at(x, cell_centre(column), cell_centre(row)));
        x.click(button);
    }

    void paint_at(int column, int row) { click_cell(column, row, 1); }
    void pick_at(int column, int row) { click_cell(column, row, 3); }

    void tap(const char *keysym, int times)
    {
        for (int i = 0; i < times; i++)
            x.tap_key(keysym);
    }

    // Moves to the bottom-right cell so neither the cursor square nor the
    // preview covers the cells under test, then waits until each cell shows
    // its tile (its picture with overhang).
    void expect_cells_show(const std::vector<PlacedTile> &cells)
    {
        ASSERT_TRUE(point_at(x, REST_X, REST_Y));
        auto wrong = [&](const Screenshot &screen, const PlacedTile &cell) {
            Screenshot expected = map_with_tile(cell.column, cell.row, cell.tile);
            return count_differences(screen, expected,
                                     {cell.column * CELL, cell.row * CELL - OVERHANG, CELL, CELL + OVERHANG});
        };
        Screenshot screen;
        bool shown = wait_until(
            [&] {
                screen = x.grab();
                for (const PlacedTile &cell : cells)
                    if (wrong(screen, cell) != 0)
                        return false;
                return true;
            },
            WAIT_MS);
        std::string saved = shown ? "" : x.save_screen();
        for (const PlacedTile &cell : cells)
            EXPECT_EQ(wrong(screen, cell), 0) << "pixels of cell (" << cell.column << ", " << cell.row
                                              << ") unlike tile " << cell.tile << " after " << WAIT_MS
                                              << " ms; the screen then: " << saved;
    }

    // Waits for the overlay to show a figure, then judges it as the soak
    // does: only if the machine let the program run in the seconds it covers.
    void expect_steady_frame_rate()
    {
        ASSERT_TRUE(wait_until([&] { return overlay_fps(x) > 0; }, WAIT_MS)) << overlay_fps(x);
        MachineProbe probe = probe_machine(PROBE_MS);
        int fps = overlay_fps(x);
        if (!probe.free()) {
            printf("frame rate not judged: the overlay shows %d, but naps woke up to %.1f ms late and tasks waited "
                   "for a core %.0f%% of the time\n",
                   fps, probe.wake_delay_ms, 100 * probe.cpu_wait_share);
            return;
        }
        EXPECT_TRUE(fps >= FPS_LOW && fps <= FPS_HIGH)
            << "FPS " << fps << "; naps woke at most " << probe.wake_delay_ms << " ms late; tasks waited for a core "
            << 100 * probe.cpu_wait_share << "% of the time";
    }

    XSession x;
    std::unique_ptr<GameCopy> game;
    ProgramRun run;
};

TEST_F(Editor, PaintsPicksAndStepsTheSelectedTile)
{
    start();
    tap("Right", 7);
    paint_at(3, 2);
    expect_cells_show({{3, 2, 7}});

    // Picking an empty cell selects 0, which paints empty cells (erases).
    pick_at(10, 10);
    paint_at(3, 2);
    expect_cells_show({{3, 2, 0}});

    // Repaint, pick it back from elsewhere, step down twice and paint again.
    tap("Right", 7);
    paint_at(3, 2);
    pick_at(8, 8);
    pick_at(3, 2);
    tap("Left", 2);
    paint_at(5, 9);
    expect_cells_show({{3, 2, 7}, {5, 9, 5}});
}

TEST_F(Editor, ArrowsStopAtTheEndsOfTheTileRange)
{
    start();
    tap("Left", 2);  // at 0 already: stays 0
    tap("Right", 1);
    paint_at(1, 1);
    tap("Right", 27);  // 1 + 27 would pass 25
    paint_at(4, 4);
    expect_cells_show({{1, 1, 1}, {4, 4, 25}});
}

TEST_F(Editor, SelectedTileFollowsThePointerAndDraggingPaintsATrail)
{
    start();
    tap("Right", 12);
    int px = cell_centre(6), py = cell_centre(6);
    ASSERT_TRUE(point_at(x, px, py));
    // The preview's right half, clear of the arrow, is tile 12's right half.
    Screenshot tile = map_with_tile(0, 1, 12);  // tile 12 drawn at (0, 16)
    auto preview_mismatches = [&] {
        Screenshot preview = x.grab();
        int mismatches = 0;
        for (int ty = 0; ty < 48; ty++)
            for (int tx = 16; tx < 32; tx++)
                if (preview.at(px + 8 + tx, py - 8 + ty) != tile.at(tx, 16 + ty))
                    mismatches++;
        return mismatches;
    };
    EXPECT_TRUE(wait_for_screen(x, "tile 12 previewed beside the pointer", preview_mismatches, WAIT_MS));

    Screenshot expected = draw_expected([] {});
    ASSERT_TRUE(point_at(x, cell_centre(2), cell_centre(12)));
    x.button_down(1);
    for (int column = 2; column <= 6; column++)
        EXPECT_TRUE(point_at(x, cell_centre(column), cell_centre(12)));
    x.button_up(1);
    ASSERT_TRUE(point_at(x, REST_X, REST_Y));
    auto unpainted = [&](const Screenshot &screen, int column) {
        return count_differences(screen, expected, {column * CELL, 12 * CELL, CELL, CELL}) <= CELL * CELL / 4;
    };
    Screenshot screen;
    bool shown = wait_until(
        [&] {
            screen = x.grab();
            for (int column = 2; column <= 6; column++)
                if (unpainted(screen, column))
                    return false;
            return true;
        },
        WAIT_MS);
    std::string saved = shown ? "" : x.save_screen();
    for (int column = 2; column <= 6; column++)
        EXPECT_FALSE(unpainted(screen, column))
            << "column " << column << " of the stroke is unpainted after " << WAIT_MS << " ms; the screen then: " << saved;
}

// A pixel of the overlay box: blue blended over the black map.
bool is_overlay_blue(uint32_t rgb)
{
    return (rgb & 0xFF) > 0x40 && (rgb >> 8) == 0;
}

TEST_F(Editor, TabTogglesTheOverlayOnRelease)
{
    start();
    auto corner = [&] { return pixel(OVERLAY_LEFT + 1, OVERLAY_TOP + 1); };
    EXPECT_EQ(corner(), 0u);

    x.key_down("Tab");
    x.wait_frames(SETTLE_FRAMES, "Tab held");
    EXPECT_EQ(corner(), 0u) << "the overlay must wait for the release";
    x.key_up("Tab");
    EXPECT_TRUE(wait_until([&] { return is_overlay_blue(corner()); }, WAIT_MS));
    expect_steady_frame_rate();

    x.tap_key("Tab");
    EXPECT_TRUE(wait_until([&] { return corner() == 0; }, WAIT_MS));
}

TEST_F(Editor, DebugModeOnShowsTheFrameRateFromTheStart)
{
    start("WindowedMode ON\nDebugMode ON\nLanguage EN\n");
    EXPECT_TRUE(is_overlay_blue(pixel(OVERLAY_LEFT + 1, OVERLAY_TOP + 1)));
    expect_steady_frame_rate();
}

}  // namespace
