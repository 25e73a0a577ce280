// What a unit test may change and must put back: the working folder, the
// program's tables and records, the input variables, the frame hooks, the
// back buffer and the library's drawing state. The runner notes them before
// the first test and checks them after every test, so a test that leaves
// something behind fails by name, whether the tests run one per process or
// all in one.
#pragma once

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/frame_cycle.h"
#include "app/settings.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_tables.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"

namespace process_state {

// The state found before the first test, where it is not simply zero.
struct Start {
    std::string folder;            // working folder
    BITMAP *buffer;                // back_buffer, blank
    BLENDER_FUNC blender;          // the 32-bit translucency blender
    int blender_alpha;
};

// Noted by the runner's main before the first test.
inline Start start;

// Notes the state the tests run from, once the runner has set it up.
inline void note_start()
{
    std::error_code error;
    start = {std::filesystem::current_path(error).string(), back_buffer, _blender_func32, _blender_alpha};
}

inline bool all_zero(const void *data, size_t size)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++)
        if (bytes[i])
            return false;
    return true;
}

// The checks below name every field of each record through a structured
// binding, which must list them all: a field added to a record stops this
// header compiling until it is checked here too.

inline bool settings_are_default(const Settings &s)
{
    const auto &[windowed_mode, debug_mode, language] = s;
    const Settings fresh;
    return windowed_mode == fresh.windowed_mode && debug_mode == fresh.debug_mode && language == fresh.language;
}

inline bool texts_are_empty(const TextTable &t)
{
    const auto &[used, keys, values] = t;
    for (int i = 0; i < MAX_TEXTS; i++)
        if (used[i] || !keys[i].empty() || !values[i].empty())
            return false;
    return true;
}

inline bool label_is_empty(const Label &l)
{
    const auto &[active, alignment, font, reveal_step, delay, shown, wrap_x, x, y, text] = l;
    return !active && alignment == 0 && font == 0 && reveal_step == 0 && delay == 0 && shown == 0 && wrap_x == 0 &&
           x == 0 && y == 0 && text.empty();
}

inline bool button_is_empty(const Button &b)
{
    const auto &[down_image, hover_image, up_image, active, clicked, pressed, hovered, height, width, margin_x,
                 margin_y, x, y] = b;
    return !down_image && !hover_image && !up_image && !active && !clicked && !pressed && !hovered && height == 0 &&
           width == 0 && margin_x == 0 && margin_y == 0 && x == 0 && y == 0;
}

inline bool font_is_empty(const FontSheet &f)
{
    const auto &[sheet, cell_height, widths, cell_width] = f;
    return !sheet && cell_height == 0 && cell_width == 0 && all_zero(widths, sizeof widths);
}

inline bool map_is_empty(const TileMap &m)
{
    const auto &[cells, tileset] = m;
    return all_zero(cells, sizeof cells) && !tileset;
}

inline bool editor_is_fresh(const MapEditor &e)
{
    const auto &[quit, selected_tile, current_layer, cursor_column, cursor_row, cursor_x, cursor_y] = e;
    return !quit && selected_tile == 0 && current_layer == 0 && cursor_column == 0 && cursor_row == 0 &&
           cursor_x == 0 && cursor_y == 0;
}

inline bool hooks_are_empty(const FrameHooks &h)
{
    const auto &[present, wait] = h;
    return !present && !wait;
}

inline bool latches_are_clear(const KeyLatch &k)
{
    const auto &[held, released] = k;
    return all_zero(held, sizeof held) && all_zero(released, sizeof released);
}

inline bool buffer_is_blank()
{
    for (int y = 0; y < back_buffer->h; y++)
        for (int x = 0; x < back_buffer->w; x++)
            if (getpixel(back_buffer, x, y) != 0)
                return false;
    return true;
}

// One line per thing that differs from `start`.
inline std::vector<std::string> changes_since_start()
{
    std::vector<std::string> changed;
    auto check = [&](bool same, const char *what) {
        if (!same)
            changed.push_back(what);
    };
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error)
        changed.push_back("the working folder no longer exists");
    else if (start.folder != folder)
        changed.push_back("the working folder is " + folder);

    check(settings_are_default(settings), "settings");
    check(texts_are_empty(editor_texts), "editor_texts");
    bool fonts_empty = true;
    for (const FontSheet &f : font_table)
        fonts_empty = fonts_empty && font_is_empty(f);
    check(fonts_empty, "font_table");
    bool labels_empty = true;
    for (const Label &l : label_table)
        labels_empty = labels_empty && label_is_empty(l);
    check(labels_empty, "label_table");
    bool buttons_empty = true;
    for (const Button &b : button_table)
        buttons_empty = buttons_empty && button_is_empty(b);
    check(buttons_empty, "button_table");

    check(map_is_empty(edited_map), "edited_map");
    check(editor_is_fresh(editor_state), "editor_state");

    check(hooks_are_empty(frame_hooks) && !widget_test::running_script, "frame hooks");
    check(latches_are_clear(key_latch), "key latches");
    check(!tab_held && fps_count == 0 && fps_shown == 0 && frame_ticks == 0 && clock_ticks == 0 && vsync_enabled,
          "frame cycle counters");
    bool keys_up = true;
    for (int k = 0; k < KEY_MAX; k++)
        keys_up = keys_up && !key[k];
    check(keys_up && mouse_x == 0 && mouse_y == 0 && mouse_b == 0, "key, mouse_x, mouse_y, mouse_b");
    check(!mouse_driver && !timer_driver, "mouse or timer driver");

    check(back_buffer == start.buffer, "back_buffer replaced");
    if (back_buffer == start.buffer)
        check(buffer_is_blank(), "back_buffer not blank");
    check(_drawing_mode == DRAW_MODE_SOLID, "drawing mode");
    check(_blender_func32 == start.blender && _blender_alpha == start.blender_alpha, "blender");
    return changed;
}

// Puts the program's state checked above back as the runner found it,
// all but the working folder, which tests leave through WorkingFolder.
// Every fixture's TearDown calls it, and the runner after a test that left
// something behind, so that the leftover fails that test only.
inline void reset()
{
    settings = Settings{};
    clear_texts(editor_texts);
    for (FontSheet &f : font_table) {
        if (f.sheet)
            destroy_bitmap(f.sheet);
        f = FontSheet{};
    }
    for (Label &l : label_table)
        l = Label{};
    destroy_buttons();
    for (Button &b : button_table)
        b = Button{};
    if (edited_map.tileset)
        destroy_bitmap(edited_map.tileset);
    edited_map.tileset = nullptr;
    memset(edited_map.cells, 0, sizeof edited_map.cells);
    editor_state = MapEditor{};
    widget_test::stop_script();
    key_latch = KeyLatch{};
    tab_held = false;
    fps_count = fps_shown = 0;
    frame_ticks = clock_ticks = 0;
    vsync_enabled = true;
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    remove_mouse();
    timer_driver = nullptr;
    back_buffer = start.buffer;
    clear_bitmap(back_buffer);
    solid_mode();
    set_trans_blender(0, 0, 0, start.blender_alpha);
}

// Fails the test that left something changed, naming what.
class Checker : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::vector<std::string> changed = changes_since_start();
        if (changed.empty())
            return;
        std::string list;
        for (const std::string &what : changed)
            list += "\n  " + what;
        ADD_FAILURE() << "the test left changed:" << list;
        std::error_code error;
        std::filesystem::current_path(start.folder, error);
        if (!error)
            reset();
    }
};

}  // namespace process_state
