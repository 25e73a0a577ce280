// A long run of everyday use: arrow steps, painting, dragging, picking, the
// menu opened and closed, the overlay toggled with Tab. The program's
// resident memory and the frame rate its overlay shows are sampled after
// every round, and the map is compared with the script's own model of it.
//
// SOAK_SECONDS sets the length (default 30, as CI runs it). The long run:
//   SOAK_SECONDS=600 build-test/e2e_tests --gtest_filter='Soak.*'
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "editor/tile_map.h"
#include "expected.h"
#include "harness.h"

namespace {


// Debug mode on from the start, so the overlay shows the frame rate.
const char *const SETTINGS = "WindowedMode ON\nDebugMode ON\nLanguage EN\n";

// Between actions the pointer rests with its tip on the middle of cell
// (17, 13); the pointer, the cursor square and the selected tile's preview
// then stay in the corner from (RESTING_LEFT, RESTING_TOP), which is never
// painted nor compared with the map. Nor are the two cells under the
// overlay, whose figure changes.
constexpr int REST_COLUMN = 17;
constexpr int REST_ROW = 13;
constexpr int RESTING_LEFT = 16 * CELL;
constexpr int RESTING_TOP = 12 * CELL;
constexpr int OVERLAY_CELLS = 2;  // cells of the bottom row under the overlay

// The right half of the selected tile's preview, beside the resting
// pointer and clear of its arrow: it tells which tile is selected.
constexpr int PREVIEW_X = 17 * CELL + CELL / 2 + 8 + 16;
constexpr int PREVIEW_Y = 13 * CELL + CELL / 2 - 8;
constexpr int PREVIEW_W = 16;
constexpr int PREVIEW_H = 48;

// The Continue button's opaque middle: its picture there means the menu is
// open, the map there means it is closed.
constexpr Rect CONTINUE_INSIDE = inside_corners(CONTINUE_BUTTON);

// Resident memory after the warm-up (the first minute, or the first third
// of a shorter run) may wander by this much, in kB: a few pages of the
// 12 MB the editor holds. The sanitizer's allocator keeps growing its own
// caches by some 15 kB a second and wanders by 400 kB; a leak of the
// menu's pictures (1.7 MB a round) would still show.
#ifdef __SANITIZE_ADDRESS__
constexpr long RSS_TOLERANCE_KB = 4096;
#else
constexpr long RSS_TOLERANCE_KB = 512;
#endif

bool paintable(int column, int row)
{
    bool under_overlay = row == VIEW_ROWS - 1 && column < OVERLAY_CELLS;
    bool resting_corner = column * CELL >= RESTING_LEFT && row * CELL >= RESTING_TOP;
    return !under_overlay && !resting_corner;
}

int soak_seconds()
{
    const char *text = getenv("SOAK_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 30;
}

// VmRSS of the process in kB, or -1.
long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

// The same moves on every run.
class Moves {
public:
    int below(int n)
    {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(n));
    }

private:
    uint32_t state_ = 20261216;
};

struct Sample {
    double seconds;        // since the editor was ready
    long rss_kb;           // VmRSS
    int fps;               // the overlay's figure, -1 if unreadable
    MachineProbe machine;  // probe_machine over the seconds the figure covers
};

class Soak : public ::testing::Test {
protected:
    void TearDown() override
    {
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    std::vector<PlacedTile> painted() const
    {
        std::vector<PlacedTile> tiles;
        for (int c = 0; c < VIEW_COLUMNS; c++)
            for (int r = 0; r < VIEW_ROWS; r++)
                if (model[c][r] != 0)
                    tiles.push_back({c, r, model[c][r]});
        return tiles;
    }

    using Cells = std::vector<std::pair<int, int>>;  // (column, row) pairs

    // Every cell the script may paint; together they cover the screen but
    // for the resting corner and the overlay.
    static Cells paintable_cells()
    {
        Cells cells;
        for (int r = 0; r < VIEW_ROWS; r++)
            for (int c = 0; c < VIEW_COLUMNS; c++)
                if (paintable(c, r))
                    cells.push_back({c, r});
        return cells;
    }

    // Those of `cells` the screen shows unlike the model's map, as
    // " (column, row) tile" words; empty when all match.
    std::string unlike_model(const Cells &cells)
    {
        Screenshot screen = x.grab();
        Screenshot expected = map_with_tiles(painted());
        std::string unlike;
        for (const auto &[c, r] : cells)
            if (count_differences(screen, expected, {c * CELL, r * CELL, CELL, CELL}) != 0)
                unlike += " (" + std::to_string(c) + ", " + std::to_string(r) + ") " + std::to_string(model[c][r]);
        return unlike;
    }

    bool rest() { return point_at(x, cell_centre(REST_COLUMN), cell_centre(REST_ROW)); }

    // Does `act` once and waits until `seen` holds: the harness holds each
    // input until the program has seen it, so a miss is a fault (the caller
    // says what was missed; the screen is saved here).
    bool until_seen(const std::function<void()> &act, const std::function<bool()> &seen)
    {
        act();
        if (wait_until(seen, WAIT_MS))
            return true;
        ADD_FAILURE() << "not seen on the screen in " << WAIT_MS << " ms; the screen then: " << x.save_screen();
        return false;
    }

    // The preview's right half for each tile (0: none), drawn once.
    const std::vector<Screenshot> &preview_pictures()
    {
        static std::vector<Screenshot> pictures;
        for (int tile = static_cast<int>(pictures.size()); tile <= HIGHEST_TILE; tile++) {
            // Tile drawn in cell (0, 1) stands at (0, 16).
            Screenshot full = map_with_tile(0, 1, tile);
            Screenshot half;
            half.width = PREVIEW_W;
            half.height = PREVIEW_H;
            for (int y = 0; y < PREVIEW_H; y++)
                for (int px = 0; px < PREVIEW_W; px++)
                    half.pixels.push_back(full.at(CELL / 2 + px, CELL / 2 + y));
            pictures.push_back(half);
        }
        return pictures;
    }

    bool preview_shows(int tile)
    {
        return x.grab(PREVIEW_X, PREVIEW_Y, PREVIEW_W, PREVIEW_H).pixels == preview_pictures()[tile].pixels;
    }

    void step(bool right)
    {
        selected += right ? 1 : -1;
        ASSERT_TRUE(until_seen([&] { x.tap_key(right ? "Right" : "Left"); }, [&] { return preview_shows(selected); }))
            << "tile " << selected << " not selected by " << (right ? "Right" : "Left");
    }

    void click_cell(int column, int row, int button)
    {
        EXPECT_TRUE(point_at(x, cell_centre(column), cell_centre(row)));
        x.click(button);
        EXPECT_TRUE(rest());
    }

    void paint(int column, int row)
    {
        model[column][row] = selected;
        ASSERT_TRUE(until_seen([&] { click_cell(column, row, 1); },
                               [&] { return unlike_model({{column, row}}).empty(); }))
            << "cell (" << column << ", " << row << ") not painted";
    }

    // A stroke along a row, the button held from cell to cell.
    void drag(int column, int row, int length)
    {
        Cells cells;
        for (int c = column; c < column + length; c++) {
            cells.push_back({c, row});
            model[c][row] = selected;
        }
        auto stroke = [&] {
            EXPECT_TRUE(point_at(x, cell_centre(column), cell_centre(row)));
            x.button_down(1);
            for (int c = column; c < column + length; c++)
                EXPECT_TRUE(point_at(x, cell_centre(c), cell_centre(row)));
            x.button_up(1);
            EXPECT_TRUE(rest());
        };
        ASSERT_TRUE(until_seen(stroke, [&] { return unlike_model(cells).empty(); }))
            << "stroke from (" << column << ", " << row << ") not painted";
    }

    void pick(int column, int row)
    {
        selected = model[column][row];
        ASSERT_TRUE(until_seen([&] { click_cell(column, row, 3); }, [&] { return preview_shows(selected); }))
            << "tile of (" << column << ", " << row << ") not picked";
    }

    // Continue's middle against the map: 0 differences means closed.
    int continue_differences()
    {
        return differences_on_screen(x, map_with_tiles(painted()), CONTINUE_INSIDE);
    }

    void menu_open_and_close()
    {
        ASSERT_TRUE(until_seen([&] { x.tap_key("Escape"); },
                               [&] { return continue_differences() > CONTINUE_INSIDE.w * CONTINUE_INSIDE.h / 2; }))
            << "the menu did not open";
        ASSERT_TRUE(until_seen([&] { x.tap_key("Escape"); }, [&] { return continue_differences() == 0; }))
            << "the menu did not close";
        menu_cycles++;
    }

    bool overlay_shown()
    {
        uint32_t corner = x.grab(OVERLAY_LEFT + 1, OVERLAY_TOP + 1, 1, 1).at(0, 0);
        return (corner & 0xFF) > 0x40 && (corner >> 8) == 0;
    }

    void toggle_overlay()
    {
        bool was = overlay_shown();
        ASSERT_TRUE(until_seen([&] { x.tap_key("Tab"); }, [&] { return overlay_shown() != was; }))
            << "Tab did not toggle the overlay";
        tab_toggles++;
    }

    // A cell the script may paint or pick from.
    std::pair<int, int> any_cell()
    {
        int column, row;
        do {
            column = moves.below(VIEW_COLUMNS);
            row = moves.below(VIEW_ROWS);
        } while (!paintable(column, row));
        return {column, row};
    }

    // One round of use; the map must match the model at its end.
    void round()
    {
        // Steps that always change the tile, so each one shows.
        int steps = 1 + moves.below(3);
        bool right = moves.below(3) != 0;
        for (int i = 0; i < steps; i++) {
            bool go_right = selected == 0 || (right && selected < HIGHEST_TILE);
            ASSERT_NO_FATAL_FAILURE(step(go_right));
        }

        auto [column, row] = any_cell();
        ASSERT_NO_FATAL_FAILURE(paint(column, row));

        int length = 2 + moves.below(4);
        column = moves.below(VIEW_COLUMNS - length);
        row = moves.below(RESTING_TOP / CELL);
        ASSERT_NO_FATAL_FAILURE(drag(column, row, length));

        // Pick from a painted cell or, now and then, an empty one.
        std::vector<PlacedTile> tiles = painted();
        if (!tiles.empty() && moves.below(4) != 0) {
            const PlacedTile &from = tiles[moves.below(static_cast<int>(tiles.size()))];
            ASSERT_NO_FATAL_FAILURE(pick(from.column, from.row));
        } else {
            auto [c, r] = any_cell();
            ASSERT_NO_FATAL_FAILURE(pick(c, r));
        }

        for (int i = 0; i < 2; i++)
            ASSERT_NO_FATAL_FAILURE(menu_open_and_close());
        for (int i = 0; i < 2; i++)
            ASSERT_NO_FATAL_FAILURE(toggle_overlay());

        ASSERT_TRUE(rest());
        const Cells all = paintable_cells();
        ASSERT_TRUE(wait_until([&] { return unlike_model(all).empty(); }, WAIT_MS))
            << "cells unlike the model:" << unlike_model(all) << "; the screen then: " << x.save_screen();
    }

    XSession x;
    std::unique_ptr<GameCopy> game;
    ProgramRun run;
    Moves moves;
    int model[VIEW_COLUMNS][VIEW_ROWS] = {};  // layer 0 as the script painted it
    int selected = 0;               // the tile the script expects selected
    int menu_cycles = 0;
    int tab_toggles = 0;
};

TEST_F(Soak, EverydayUseKeepsMemoryFrameRateAndMapSteady)
{
    const int seconds = soak_seconds();
    const double warm_up = std::min(60.0, seconds / 3.0);
    game = std::make_unique<GameCopy>(SETTINGS);
    std::vector<std::string> env;
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer holds freed blocks back for a while, and the menu frees
    // its pictures at every closing: without this its quarantine, not the
    // program, would fill the first 256 MB of the memory curve.
    const char *options = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":quarantine_size_mb=0");
#endif
    run = start_program(*game, x.display_name(), env);
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    ASSERT_TRUE(rest()) << run.output();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::vector<Sample> samples;
    int rounds = 0;
    while (elapsed() < seconds) {
        ASSERT_NO_FATAL_FAILURE(round()) << "round " << rounds;
        rounds++;
        ASSERT_FALSE(run.wait_exit(0)) << "the program ended: " << run.output();
        MachineProbe machine = probe_machine(PROBE_MS);
        samples.push_back({elapsed(), resident_kb(run.pid), overlay_fps(x), machine});
    }

    printf("soak: %d s, %d rounds, %d menu openings, %d Tab toggles\n", seconds, rounds, menu_cycles, tab_toggles);
    printf("soak: seconds  VmRSS_kB  FPS  worst_wake_ms  cpu_wait_%%\n");
    for (const Sample &s : samples)
        printf("soak: %7.1f  %8ld  %3d  %5.1f  %5.0f\n", s.seconds, s.rss_kb, s.fps, s.machine.wake_delay_ms,
               100 * s.machine.cpu_wait_share);

    long low = LONG_MAX, high = 0;
    int judged = 0, steady = 0, lowest = FPS_HIGH;
    for (const Sample &s : samples) {
        EXPECT_GT(s.rss_kb, 0);
        if (s.seconds >= warm_up) {
            low = std::min(low, s.rss_kb);
            high = std::max(high, s.rss_kb);
        }
        lowest = std::min(lowest, s.fps);
        if (s.machine.free()) {
            judged++;
            steady += s.fps >= FPS_LOW && s.fps <= FPS_HIGH;
            EXPECT_TRUE(s.fps >= FPS_LOW && s.fps <= FPS_HIGH)
                << "FPS " << s.fps << " at " << s.seconds << " s; naps woke at most " << s.machine.wake_delay_ms
                << " ms late; tasks waited for a core " << 100 * s.machine.cpu_wait_share << "% of the time";
        }
    }
    const int count = static_cast<int>(samples.size());
    printf("soak: after %.0f s VmRSS %ld .. %ld kB (%+ld); FPS lowest %d; %d of %d samples with the machine free, "
           "%d of them at %d..%d\n",
           warm_up, low, high, high - low, lowest, judged, count, steady, FPS_LOW, FPS_HIGH);
    ASSERT_GE(count, 3);
    EXPECT_LE(high - low, RSS_TOLERANCE_KB) << "resident memory grew after the warm-up";
}

}  // namespace
