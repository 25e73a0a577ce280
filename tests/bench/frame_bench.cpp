// Frame cost of the editing screen at its heaviest: every cell of all four
// layers in view holds a tile, the overlay is on, and a tile is previewed.
// Runs the real editing loop on the null driver; presenting copies the back
// buffer into a second memory bitmap in place of the screen.
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <loadpng.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/fonts.h"

namespace {

constexpr int FRAMES_PER_RUN = 600;

BITMAP *fake_screen = nullptr;
int frames_left = 0;
double frame_start = 0;
double worst_frame = 0;

double thread_cpu_seconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

void bench_present()
{
    blit(back_buffer, fake_screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    // The first frame of a run also loads the tileset; it is not a frame's cost.
    if (frames_left < FRAMES_PER_RUN)
        worst_frame = std::max(worst_frame, thread_cpu_seconds() - frame_start);
}

void bench_wait()
{
    frame_start = thread_cpu_seconds();
    mouse_x = (mouse_x + 7) % SCREEN_WIDTH;  // keep the cursor and preview moving
    if (--frames_left <= 0)
        editor_state.quit = true;
}

void fill_every_layer()
{
    for (int layer = 0; layer < MAP_LAYERS; layer++)
        for (int column = 0; column < VIEW_COLUMNS; column++)
            for (int row = 0; row < VIEW_ROWS; row++)
                edited_map.cells[layer][column][row] = 1 + (layer * 7 + column + row) % HIGHEST_TILE;
}

void BM_FullEditingFrame(benchmark::State &state)
{
    fill_every_layer();
    settings.debug_mode = true;
    editor_state.selected_tile = 12;
    mouse_y = 200;
    frame_hooks = {bench_present, bench_wait};
    for (auto _ : state) {
        frames_left = FRAMES_PER_RUN;
        frame_start = thread_cpu_seconds();
        if (edited_map.tileset)
            destroy_bitmap(edited_map.tileset);
        editor_state.run_map_editor();
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES_PER_RUN,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_frame_us"] = worst_frame * 1e6;
}
BENCHMARK(BM_FullEditingFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || chdir(GAME_DIR) != 0)
        return 2;
    bool sixteen_bits = argc > 1 && std::string(argv[argc - 1]) == "--16";
    if (sixteen_bits)
        argc--;  // not a benchmark flag
    set_color_depth(sixteen_bits ? 16 : 32);
    register_png_file_type();
    set_trans_blender(0, 0, 0, 127);
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    fake_screen = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    load_font(1, "system/images/fonts/standard.bmp", 8, 8);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
