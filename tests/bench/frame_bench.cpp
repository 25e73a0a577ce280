// What the program's work costs beside the least the machine must do for
// the same pixels or bytes (its floor), both measured in the same run. The
// summary at the end prints cost / floor: a ratio carries over to another
// machine and survives a busy one, an absolute time does not.
//
// Costs run the program's own code on the null system driver: the editing
// and menu frames run the real loops through frame_hooks, presenting into a
// second memory bitmap in place of the screen. Every time is the benchmark
// thread's CPU time, so other processes on a shared machine count for
// little; on Windows it is elapsed time (see timer_seconds). Usage:
// build/frame_bench [benchmark flags] [--16]
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <loadpng.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_draw.h"
#include "text/text_tables.h"
#include "widgets/buttons.h"
#include "widgets/editor_menu.h"

namespace {

const char *const SMALL_FONT_PATH = "system/images/fonts/standard.bmp";
const char *const LARGE_FONT_PATH = "system/images/fonts/lat16w.bmp";
const char *const TILESET_PATH = "system/images/tilesets/001.png";

constexpr int PREVIEW_TILE = 12;      // a tall tile beside the pointer
constexpr int POINTER_Y = 200;
constexpr int POINTER_STEP_X = 7;     // the pointer keeps moving, frame by frame
constexpr int CONTINUE_SLOT = 0;      // the menu's Continue button
constexpr int MENU_POINTER_X = SCREEN_MIDDLE_X;  // over Quit: one button shows its hover picture
constexpr int MENU_POINTER_Y = 310;

// The menu's translucent panel, corners included.
constexpr int PANEL_LEFT = 164;
constexpr int PANEL_TOP = 48;
constexpr int PANEL_WIDTH = 312;
constexpr int PANEL_HEIGHT = 384;

constexpr int TEXT_FONT = 1;          // 8 x 8: 60 lines of 80 glyphs fill the screen
constexpr int TEXT_LINES = SCREEN_HEIGHT / 8;
constexpr int TEXT_COLUMNS = SCREEN_WIDTH / 8;

// One rectangle copied into back_buffer from a source bitmap.
struct Copy {
    BITMAP *source;
    int source_x;
    int source_y;
    int x;       // destination, may lie partly off the screen
    int y;
    int width;
    int height;
};

BITMAP *fake_screen = nullptr;   // where the benchmarked frames are presented

#ifdef _WIN32
// Wine, where the Windows build runs, counts a thread's CPU time only in
// whole 10 ms clock ticks, and each reading is a round trip to its server
// of some 50 us: useless for a frame of under a millisecond. The
// performance counter is exact and cheap; cost and floor still alternate,
// so both see the same load.
const char *const TIMER_NAME = "elapsed time";
double timer_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#else
const char *const TIMER_NAME = "thread CPU time";
double timer_seconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}
#endif

void fill_every_layer()
{
    for (int layer = 0; layer < MAP_LAYERS; layer++)
        for (int column = 0; column < VIEW_COLUMNS; column++)
            for (int row = 0; row < VIEW_ROWS; row++)
                edited_map.cells[layer][column][row] = 1 + (layer * 7 + column + row) % HIGHEST_TILE;
}

void ensure_tileset()
{
    if (!edited_map.tileset)
        edited_map.load_tileset("001");
}

// The tile copies draw_map makes, in its order, clipping left to the copy.
std::vector<Copy> map_copies()
{
    std::vector<Copy> copies;
    for (int layer = 0; layer < MAP_LAYERS; layer++)
        for (int r = 0; r < VIEW_ROWS; r++)
            for (int c = 0; c < VIEW_COLUMNS; c++)
                copies.push_back({edited_map.tileset, TILESET_COLUMN_X,
                                  edited_map.cells[layer][c][r] * TILE_HEIGHT, c * CELL_SIZE,
                                  r * CELL_SIZE - TILE_OVERHANG, TILE_WIDTH, TILE_HEIGHT});
    return copies;
}

// The editing frame's copies: the map and the previewed tile.
std::vector<Copy> editing_copies()
{
    std::vector<Copy> copies = map_copies();
    copies.push_back({edited_map.tileset, TILESET_COLUMN_X, PREVIEW_TILE * TILE_HEIGHT, SCREEN_WIDTH / 2 + 8,
                      POINTER_Y - 8, TILE_WIDTH, TILE_HEIGHT});
    return copies;
}

// The glyph cells draw_text copies for `text` from (x, y), without codes.
void add_glyph_copies(std::vector<Copy> &copies, int font_slot, int x, int y, const std::string &text)
{
    const FontSheet &font = font_table[font_slot];
    for (unsigned char c : text) {
        copies.push_back({font.sheet, font.cell_width * (c % SHEET_GRID + 1),
                          font.cell_height + (c / SHEET_GRID) * (font.cell_height + 1) + 1, x, y,
                          font.cell_width, font.cell_height});
        x += font.widths[c];
    }
}

// Lines of printable glyphs, no codes: '/' is left out.
std::vector<std::string> screen_of_text()
{
    std::vector<std::string> lines;
    int next = 0;
    for (int line = 0; line < TEXT_LINES; line++) {
        std::string text;
        for (int column = 0; column < TEXT_COLUMNS; column++) {
            char c;
            do
                c = static_cast<char>('!' + next++ % ('~' - '!' + 1));
            while (c == '/');
            text += c;
        }
        lines.push_back(text);
    }
    return lines;
}

void plain_blits(const std::vector<Copy> &copies)
{
    for (const Copy &copy : copies)
        blit(copy.source, back_buffer, copy.source_x, copy.source_y, copy.x, copy.y, copy.width, copy.height);
}

// Row by row, the bytes a copy puts on the screen and nothing else.
void memcpy_rows(const std::vector<Copy> &copies)
{
    int bytes_per_pixel = (bitmap_color_depth(back_buffer) + 7) / 8;
    for (const Copy &copy : copies) {
        int left = std::max(copy.x, 0);
        int right = std::min(copy.x + copy.width, SCREEN_WIDTH);
        if (left >= right)
            continue;
        int top = std::max(copy.y, 0);
        int bottom = std::min(copy.y + copy.height, SCREEN_HEIGHT);
        for (int y = top; y < bottom; y++)
            memcpy(back_buffer->line[y] + left * bytes_per_pixel,
                   copy.source->line[copy.source_y + y - copy.y] + (copy.source_x + left - copy.x) * bytes_per_pixel,
                   static_cast<size_t>(right - left) * bytes_per_pixel);
    }
}

// A cost and its floors, timed in turn in every iteration, so that both see
// the same machine: on a shared one the load changes from second to second.
struct Floor {
    const char *key;               // counter name: <key>_us per iteration
    std::function<void()> work;
};

double timed(const std::function<void()> &work)
{
    double start = timer_seconds();
    work();
    return timer_seconds() - start;
}

// Adds each floor's seconds to `seconds`, one entry per floor.
void run_floors(const std::vector<Floor> &floors, std::vector<double> &seconds)
{
    seconds.resize(floors.size());
    for (size_t i = 0; i < floors.size(); i++)
        seconds[i] += timed(floors[i].work);
}

// Per-iteration floor times as counters; the cost is the benchmark's
// (manual) time.
void report_floors(benchmark::State &state, const std::vector<Floor> &floors, const std::vector<double> &seconds)
{
    for (size_t i = 0; i < floors.size() && i < seconds.size(); i++)
        state.counters[std::string(floors[i].key) + "_us"] =
            benchmark::Counter(seconds[i] * 1e6, benchmark::Counter::kAvgIterations);
}

// One iteration per call: the cost, then each floor.
void run_pair(benchmark::State &state, const std::function<void()> &cost, const std::vector<Floor> &floors)
{
    std::vector<double> floor_seconds;
    for (auto _ : state) {
        state.SetIterationTime(timed(cost));
        run_floors(floors, floor_seconds);
    }
    report_floors(state, floors, floor_seconds);
}

// ---------------------------------------------------------------- frames

// The frame benchmarks run a screen's real loop; one iteration is one frame,
// from one wait for the tick to the next, and the floors run inside the wait.
struct FrameRun {
    benchmark::State *state = nullptr;
    std::vector<Copy> (*screen_copies)() = nullptr;  // what the floors copy, once the screen is set up
    std::vector<Copy> copies;                        // built at the first wait, from the screen's own bitmaps
    std::vector<Floor> floors;                       // work on `copies`
    std::vector<double> floor_seconds;
    double frame_start = 0;  // timer_seconds when this frame began; 0 before the first
    double worst_frame = 0;  // seconds
};
FrameRun frame_run;

// Ends a frame: false once enough frames have run. The first call starts
// the clock, so a screen's setup (tileset, buttons) is not a frame's cost.
bool next_frame()
{
    FrameRun &run = frame_run;
    if (run.frame_start > 0) {
        double seconds = timer_seconds() - run.frame_start;
        run.worst_frame = std::max(run.worst_frame, seconds);
        run.state->SetIterationTime(seconds);
        run_floors(run.floors, run.floor_seconds);
    } else {
        run.copies = run.screen_copies();
    }
    bool more = run.state->KeepRunning();
    run.frame_start = timer_seconds();
    return more;
}

void bench_present()
{
    blit(back_buffer, fake_screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void editing_wait()
{
    mouse_x = (mouse_x + POINTER_STEP_X) % SCREEN_WIDTH;  // keep the cursor and preview moving
    if (!next_frame())
        editor_state.quit = true;
}

void start_frame_run(benchmark::State &state, void (*wait)(), std::vector<Copy> (*screen_copies)(),
                     std::vector<Floor> floors)
{
    frame_run = FrameRun();
    frame_run.state = &state;
    frame_run.screen_copies = screen_copies;
    frame_run.floors = std::move(floors);
    frame_hooks = {bench_present, wait};
}

void end_frame_run(benchmark::State &state)
{
    frame_hooks = {nullptr, nullptr};
    report_floors(state, frame_run.floors, frame_run.floor_seconds);
    state.counters["worst_frame_us"] = frame_run.worst_frame * 1e6;
}

void BM_EditingFrame(benchmark::State &state)
{
    fill_every_layer();
    settings.debug_mode = true;
    editor_state.selected_tile = PREVIEW_TILE;
    mouse_y = POINTER_Y;
    start_frame_run(state, editing_wait, editing_copies,
                    {{"blit", [] { plain_blits(frame_run.copies); }},
                     {"memcpy", [] {
                          memcpy_rows(frame_run.copies);
                          benchmark::ClobberMemory();
                      }}});
    // The editing loop loads its own tileset.
    if (edited_map.tileset)
        destroy_bitmap(edited_map.tileset);
    edited_map.tileset = nullptr;
    editor_state.run_map_editor();
    end_frame_run(state);
}
BENCHMARK(BM_EditingFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DrawMap(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    std::vector<Copy> copies = map_copies();
    run_pair(state, [] { edited_map.draw_map(0, 0); }, {{"blit", [copies] { plain_blits(copies); }}});
}
BENCHMARK(BM_DrawMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The menu's picture by plain copies: the tiles, the panel's area, the
// button pictures and the caption glyphs. Needs the menu built.
std::vector<Copy> menu_copies()
{
    std::vector<Copy> copies = map_copies();
    copies.push_back({fake_screen, PANEL_LEFT, PANEL_TOP, PANEL_LEFT, PANEL_TOP, PANEL_WIDTH, PANEL_HEIGHT});
    for (const Button &button : button_table)
        if (button.active)
            copies.push_back({button.up_image, 0, 0, button.x, button.y, button.width, button.height});
    for (const Label &label : label_table)
        if (label.active)
            add_glyph_copies(copies, label.font, label.x - text_width(label.font, label.text) / 2, label.y,
                             label.text);
    return copies;
}

void menu_wait()
{
    if (!next_frame())
        button_table[CONTINUE_SLOT].clicked = true;
}

void BM_MenuFrame(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    settings.debug_mode = false;
    mouse_x = MENU_POINTER_X;
    mouse_y = MENU_POINTER_Y;
    start_frame_run(state, menu_wait, menu_copies, {{"blit", [] { plain_blits(frame_run.copies); }}});
    editor_state.run_editor_menu();
    end_frame_run(state);
}
BENCHMARK(BM_MenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MenuPanel(benchmark::State &state)
{
    run_pair(
        state,
        [] {
            drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
            rectfill(back_buffer, PANEL_LEFT, PANEL_TOP, PANEL_LEFT + PANEL_WIDTH - 1,
                     PANEL_TOP + PANEL_HEIGHT - 1, makecol(0, 0, 0));
            solid_mode();
        },
        {{"blit", [] {
              blit(fake_screen, back_buffer, PANEL_LEFT, PANEL_TOP, PANEL_LEFT, PANEL_TOP, PANEL_WIDTH,
                   PANEL_HEIGHT);
          }}});
}
BENCHMARK(BM_MenuPanel)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- text

void BM_ScreenOfText(benchmark::State &state)
{
    std::vector<std::string> lines = screen_of_text();
    int line_height = font_table[TEXT_FONT].cell_height;
    std::vector<Copy> copies;
    for (int i = 0; i < TEXT_LINES; i++)
        add_glyph_copies(copies, TEXT_FONT, 0, i * line_height, lines[i]);
    run_pair(
        state,
        [&] {
            for (int i = 0; i < TEXT_LINES; i++)
                draw_text(TEXT_FONT, 0, i * line_height, lines[i], -1, -1);
        },
        {{"blit", [&] { plain_blits(copies); }}});
}
BENCHMARK(BM_ScreenOfText)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- loading

// The library's own reader on the same file, converting to the screen's
// depth as it loads (what any loader of the format pays), and the file's
// bytes read into memory, from the page cache as every load here is.
std::vector<Floor> loading_floors(const char *path)
{
    return {{"decode", [path] { destroy_bitmap(load_bitmap(path, nullptr)); }},
            {"read", [path] {
                 static std::vector<char> bytes(1 << 20);
                 FILE *file = fopen(path, "rb");
                 size_t got = fread(bytes.data(), 1, bytes.size(), file);
                 fclose(file);
                 benchmark::DoNotOptimize(got);
             }}};
}

void BM_LoadSmallFont(benchmark::State &state)
{
    run_pair(state, [] { load_font(1, SMALL_FONT_PATH, 8, 8); }, loading_floors(SMALL_FONT_PATH));
}
BENCHMARK(BM_LoadSmallFont)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadLargeFont(benchmark::State &state)
{
    run_pair(state, [] { load_font(2, LARGE_FONT_PATH, 16, 16); }, loading_floors(LARGE_FONT_PATH));
}
BENCHMARK(BM_LoadLargeFont)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadTileset(benchmark::State &state)
{
    run_pair(
        state,
        [] {
            if (edited_map.tileset)
                destroy_bitmap(edited_map.tileset);
            edited_map.tileset = nullptr;
            edited_map.load_tileset("001");
        },
        loading_floors(TILESET_PATH));
}
BENCHMARK(BM_LoadTileset)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- summary

struct Ratio {
    const char *what;
    const char *benchmark;
    const char *floor;  // its floor's key
};

const Ratio RATIOS[] = {
    {"editing frame / its 1201 tile copies by blit", "BM_EditingFrame", "blit"},
    {"editing frame / memcpy of the tile rows", "BM_EditingFrame", "memcpy"},
    {"draw_map, 1200 masked tiles / the same by blit", "BM_DrawMap", "blit"},
    {"menu frame / its pictures by blit", "BM_MenuFrame", "blit"},
    {"translucent panel / blit of its area", "BM_MenuPanel", "blit"},
    {"screen of text, 4800 glyphs / glyph blits", "BM_ScreenOfText", "blit"},
    {"load_font 8x8 / the library's load_bmp", "BM_LoadSmallFont", "decode"},
    {"load_font 8x8 / reading the file", "BM_LoadSmallFont", "read"},
    {"load_font 16x16 / the library's load_bmp", "BM_LoadLargeFont", "decode"},
    {"load_font 16x16 / reading the file", "BM_LoadLargeFont", "read"},
    {"load_tileset / the library's PNG reader", "BM_LoadTileset", "decode"},
    {"load_tileset / reading the file", "BM_LoadTileset", "read"},
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The console table as usual, then every ratio: cost and floor from the
// same iterations (the median over repetitions when they are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so the table can be piped into a script.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Manual time, which is the cost, is reported as real time.
            double cost = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            for (const auto &[name, counter] : run.counters) {
                size_t suffix = name.rfind("_us");
                if (suffix == std::string::npos || name == "worst_frame_us" || counter.value <= 0)
                    continue;
                Pair &pair = pairs_[run.run_name.function_name + "/" + name.substr(0, suffix)];
                pair.costs.push_back(cost);
                pair.floors.push_back(counter.value);
                pair.ratios.push_back(cost / counter.value);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        char line[160];
        std::string heading = std::string("cost / floor (") + TIMER_NAME + ")";
        snprintf(line, sizeof line, "\n%-48s %12s %12s %8s\n", heading.c_str(), "cost", "floor", "ratio");
        GetOutputStream() << line;
        for (const Ratio &ratio : RATIOS) {
            auto found = pairs_.find(std::string(ratio.benchmark) + "/" + ratio.floor);
            if (found == pairs_.end())
                continue;
            const Pair &pair = found->second;
            snprintf(line, sizeof line, "%-48s %9.1f us %9.1f us %8.2f\n", ratio.what, median(pair.costs),
                     median(pair.floors), median(pair.ratios));
            GetOutputStream() << line;
        }
    }

private:
    struct Pair {
        std::vector<double> costs;   // microseconds per iteration, one per repetition
        std::vector<double> floors;
        std::vector<double> ratios;
    };
    std::map<std::string, Pair> pairs_;  // by "<benchmark>/<floor key>"
};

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
    set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
    back_buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    fake_screen = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    clear_to_color(fake_screen, makecol(40, 90, 60));
    load_font(1, SMALL_FONT_PATH, 8, 8);
    load_font(2, LARGE_FONT_PATH, 16, 16);
    settings.language = "EN";
    load_text_file(editor_texts, "map_editor");
    printf("colour depth: %d bits\n", bitmap_color_depth(back_buffer));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
// The library's entry (WinMain on Windows) calls main.
END_OF_MAIN()
