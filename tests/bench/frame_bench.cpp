// What the program's work costs beside the least the machine must do for
// the same pixels or bytes (its floor), both measured in the same run. The
// summary at the end prints cost / floor: a ratio carries over to another
// machine and survives a busy one, an absolute time does not.
//
// Costs run the program's own code on the null system driver: the editing
// and menu frames run the real loops through frame_hooks, presenting into a
// second memory bitmap in place of the screen. Every time is the benchmark
// thread's CPU time, so other processes on a shared machine count for
// little. Usage: build/frame_bench [benchmark flags] [--16]
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <loadpng.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int MENU_POINTER_X = 320;   // over Quit: one button shows its hover picture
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
benchmark::State *frame_state = nullptr;  // the frame benchmark running now
double last_wait = 0;            // thread CPU seconds at the previous frame's wait
double worst_frame = 0;          // longest frame of the run, seconds

double thread_cpu_seconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

void bench_present()
{
    blit(back_buffer, fake_screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// Ends a frame of a benchmarked loop: one benchmark iteration is one frame.
// The first call starts the clock, so a screen's setup (tileset, buttons)
// is not a frame's cost. Returns false once enough frames have run.
bool next_frame()
{
    double now = thread_cpu_seconds();
    if (last_wait > 0)
        worst_frame = std::max(worst_frame, now - last_wait);
    last_wait = now;
    return frame_state->KeepRunning();
}

void editing_wait()
{
    mouse_x = (mouse_x + POINTER_STEP_X) % SCREEN_WIDTH;  // keep the cursor and preview moving
    if (!next_frame())
        editor_state.quit = true;
}

void menu_wait()
{
    if (!next_frame())
        button_table[CONTINUE_SLOT].clicked = true;
}

void start_frame_benchmark(benchmark::State &state, void (*wait)())
{
    frame_state = &state;
    last_wait = 0;
    worst_frame = 0;
    frame_hooks = {bench_present, wait};
}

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

// ---------------------------------------------------------------- frames

void BM_EditingFrame(benchmark::State &state)
{
    fill_every_layer();
    settings.debug_mode = true;
    editor_state.selected_tile = PREVIEW_TILE;
    mouse_y = POINTER_Y;
    start_frame_benchmark(state, editing_wait);
    // The editing loop loads its tileset itself; the first frame is not timed.
    if (edited_map.tileset) {
        destroy_bitmap(edited_map.tileset);
        edited_map.tileset = nullptr;
    }
    editor_state.run_map_editor();
    state.counters["worst_frame_us"] = worst_frame * 1e6;
}
BENCHMARK(BM_EditingFrame);

void BM_DrawMap(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    for (auto _ : state)
        edited_map.draw_map(0, 0);
}
BENCHMARK(BM_DrawMap);

void BM_EditingTileBlits(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    std::vector<Copy> copies = editing_copies();
    for (auto _ : state)
        plain_blits(copies);
    state.counters["copies"] = static_cast<double>(copies.size());
}
BENCHMARK(BM_EditingTileBlits);

void BM_EditingTileMemcpy(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    std::vector<Copy> copies = editing_copies();
    for (auto _ : state) {
        memcpy_rows(copies);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditingTileMemcpy);

void BM_MenuFrame(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    settings.debug_mode = false;
    mouse_x = MENU_POINTER_X;
    mouse_y = MENU_POINTER_Y;
    start_frame_benchmark(state, menu_wait);
    editor_state.run_editor_menu();
    state.counters["worst_frame_us"] = worst_frame * 1e6;
}
BENCHMARK(BM_MenuFrame);

// The menu's picture by plain copies: the tiles, the panel's area, the
// button pictures and the caption glyphs.
void BM_MenuBlits(benchmark::State &state)
{
    fill_every_layer();
    ensure_tileset();
    build_editor_menu();
    std::vector<Copy> copies = map_copies();
    copies.push_back({fake_screen, PANEL_LEFT, PANEL_TOP, PANEL_LEFT, PANEL_TOP, PANEL_WIDTH, PANEL_HEIGHT});
    for (const Button &button : button_table)
        if (button.active)
            copies.push_back({button.up_image, 0, 0, button.x, button.y, button.width, button.height});
    for (const Label &label : label_table)
        if (label.active)
            add_glyph_copies(copies, label.font, label.x - text_width(label.font, label.text) / 2, label.y,
                             label.text);
    for (auto _ : state)
        plain_blits(copies);
    destroy_buttons();
    clear_labels();
}
BENCHMARK(BM_MenuBlits);

void BM_MenuPanel(benchmark::State &state)
{
    for (auto _ : state) {
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
        rectfill(back_buffer, PANEL_LEFT, PANEL_TOP, PANEL_LEFT + PANEL_WIDTH - 1, PANEL_TOP + PANEL_HEIGHT - 1,
                 makecol(0, 0, 0));
        solid_mode();
    }
}
BENCHMARK(BM_MenuPanel);

void BM_PanelBlit(benchmark::State &state)
{
    for (auto _ : state)
        blit(fake_screen, back_buffer, PANEL_LEFT, PANEL_TOP, PANEL_LEFT, PANEL_TOP, PANEL_WIDTH, PANEL_HEIGHT);
}
BENCHMARK(BM_PanelBlit);

// ---------------------------------------------------------------- text

void BM_ScreenOfText(benchmark::State &state)
{
    std::vector<std::string> lines = screen_of_text();
    int line_height = font_table[TEXT_FONT].cell_height;
    for (auto _ : state)
        for (int i = 0; i < TEXT_LINES; i++)
            draw_text(TEXT_FONT, 0, i * line_height, lines[i], -1, -1);
    state.counters["glyphs"] = TEXT_LINES * TEXT_COLUMNS;
}
BENCHMARK(BM_ScreenOfText);

void BM_GlyphBlits(benchmark::State &state)
{
    std::vector<std::string> lines = screen_of_text();
    std::vector<Copy> copies;
    for (int i = 0; i < TEXT_LINES; i++)
        add_glyph_copies(copies, TEXT_FONT, 0, i * font_table[TEXT_FONT].cell_height, lines[i]);
    for (auto _ : state)
        plain_blits(copies);
}
BENCHMARK(BM_GlyphBlits);

// ---------------------------------------------------------------- loading

void BM_LoadSmallFont(benchmark::State &state)
{
    for (auto _ : state)
        load_font(1, SMALL_FONT_PATH, 8, 8);
}
BENCHMARK(BM_LoadSmallFont);

void BM_LoadLargeFont(benchmark::State &state)
{
    for (auto _ : state)
        load_font(2, LARGE_FONT_PATH, 16, 16);
}
BENCHMARK(BM_LoadLargeFont);

void BM_LoadTileset(benchmark::State &state)
{
    for (auto _ : state) {
        if (edited_map.tileset)
            destroy_bitmap(edited_map.tileset);
        edited_map.tileset = nullptr;
        edited_map.load_tileset("001");
    }
}
BENCHMARK(BM_LoadTileset);

// The library's own reader on the same file, converting to the screen's
// depth as it loads: what any loader of this format pays.
void BM_LibraryDecode(benchmark::State &state, const char *path)
{
    for (auto _ : state)
        destroy_bitmap(load_bitmap(path, nullptr));
}
BENCHMARK_CAPTURE(BM_LibraryDecode, small_font, SMALL_FONT_PATH);
BENCHMARK_CAPTURE(BM_LibraryDecode, large_font, LARGE_FONT_PATH);
BENCHMARK_CAPTURE(BM_LibraryDecode, tileset, TILESET_PATH);

// The file's bytes into memory, from the page cache as every load here is.
void BM_ReadFile(benchmark::State &state, const char *path)
{
    std::vector<char> bytes(1 << 20);
    for (auto _ : state) {
        FILE *file = fopen(path, "rb");
        size_t got = fread(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK_CAPTURE(BM_ReadFile, small_font, SMALL_FONT_PATH);
BENCHMARK_CAPTURE(BM_ReadFile, large_font, LARGE_FONT_PATH);
BENCHMARK_CAPTURE(BM_ReadFile, tileset, TILESET_PATH);

// ---------------------------------------------------------------- summary

struct Ratio {
    const char *what;
    const char *cost;   // benchmark names
    const char *floor;
};

const Ratio RATIOS[] = {
    {"editing frame / its 1201 tile copies by blit", "BM_EditingFrame", "BM_EditingTileBlits"},
    {"editing frame / memcpy of the tile rows", "BM_EditingFrame", "BM_EditingTileMemcpy"},
    {"draw_map, 1200 masked tiles / 1200 tile blits", "BM_DrawMap", "BM_EditingTileBlits"},
    {"menu frame / its pictures by blit", "BM_MenuFrame", "BM_MenuBlits"},
    {"translucent panel / blit of its area", "BM_MenuPanel", "BM_PanelBlit"},
    {"screen of text, 4800 glyphs / glyph blits", "BM_ScreenOfText", "BM_GlyphBlits"},
    {"load_font 8x8 / load_bmp of the sheet", "BM_LoadSmallFont", "BM_LibraryDecode/small_font"},
    {"load_font 8x8 / reading the file", "BM_LoadSmallFont", "BM_ReadFile/small_font"},
    {"load_font 16x16 / load_bmp of the sheet", "BM_LoadLargeFont", "BM_LibraryDecode/large_font"},
    {"load_font 16x16 / reading the file", "BM_LoadLargeFont", "BM_ReadFile/large_font"},
    {"load_tileset / load_bitmap of the PNG", "BM_LoadTileset", "BM_LibraryDecode/tileset"},
    {"load_tileset / reading the file", "BM_LoadTileset", "BM_ReadFile/tileset"},
};

// The console table as usual, then every ratio from the CPU times reported
// (the median when the runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so the table can be piped into a script.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpu_us_[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)]
                    .push_back(run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        char line[160];
        snprintf(line, sizeof line, "\n%-48s %12s %12s %8s\n", "cost / floor (thread CPU time)", "cost", "floor",
                 "ratio");
        GetOutputStream() << line;
        for (const Ratio &ratio : RATIOS) {
            double cost = median(ratio.cost), floor = median(ratio.floor);
            if (cost <= 0 || floor <= 0)
                continue;
            snprintf(line, sizeof line, "%-48s %9.1f us %9.1f us %8.2f\n", ratio.what, cost, floor, cost / floor);
            GetOutputStream() << line;
        }
    }

private:
    double median(const std::string &name)
    {
        std::vector<double> &times = cpu_us_[name];
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> cpu_us_;  // per iteration, by benchmark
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
    set_trans_blender(0, 0, 0, 127);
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
