// The editor menu run headless over a generated map and button set.
#include <allegro.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "process_state.h"
#include "text/labels.h"
#include "text/text_tables.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"
#include "widgets/editor_menu.h"

using namespace widget_test;

namespace {

constexpr int BUTTON_WIDTH = 256;
constexpr int BUTTON_HEIGHT = 34;
constexpr int TILESET_WIDTH = 64;
constexpr int TILESET_HEIGHT = (HIGHEST_TILE + 1) * TILE_HEIGHT;
constexpr int LEFT = 1;
constexpr int TRANSLUCENT_ALPHA = 127;  // the blender start-up sets

// The menu's rows: slot, button top and caption key.
struct Row {
    int slot;
    int y;
    const char *key;
};
const Row ROWS[] = {
    {1, 60, "prop_ed"}, {2, 100, "save"}, {3, 140, "restore"}, {4, 180, "faction_ed"},
    {5, 220, "prep_ed"}, {6, 260, "help"}, {7, 300, "quit"}, {0, 380, "continue"},
};
const Row &CONTINUE = ROWS[7];
const Row &QUIT = ROWS[6];
const Row &SAVE = ROWS[1];

FrameInput press_on(const Row &r, bool escape = false)
{
    return {200, r.y + 5, LEFT, escape, false};
}
FrameInput release_on(const Row &r, bool escape = false)
{
    return {200, r.y + 5, 0, escape, false};
}
const FrameInput IDLE{};
const FrameInput ESCAPE_HELD{0, 0, 0, true, false};

class EditorMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        up_ = makecol(200, 0, 0);
        hover_ = makecol(0, 200, 0);
        down_ = makecol(0, 0, 200);
        write_image_set("big_01", BUTTON_WIDTH, BUTTON_HEIGHT, {up_, hover_, down_});
        set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);

        for (const Row &r : ROWS)
            add_text(editor_texts, r.key, std::string("Caption ") + r.key);

        // Every cell of the view holds tile 1, a flat light grey.
        edited_map.tileset = create_bitmap(TILESET_WIDTH, TILESET_HEIGHT);
        clear_to_color(edited_map.tileset, makecol(200, 200, 200));
        for (int c = 0; c < VIEW_COLUMNS; c++)
            for (int r = 0; r < VIEW_ROWS; r++)
                edited_map.cells[0][c][r] = 1;
        editor_state = MapEditor{};
    }
    void TearDown() override { process_state::reset(); }

    // Opens the menu with `inputs` and checks that closing it left nothing.
    void run(FrameScript &script)
    {
        start_script(script);
        EXPECT_EQ(0, editor_state.run_editor_menu());
        stop_script();
        for (int slot = 0; slot < MAX_BUTTONS; slot++) {
            const Button &b = button_table[slot];
            EXPECT_FALSE(b.active) << "button " << slot;
            EXPECT_EQ(nullptr, b.up_image) << "button " << slot;
            EXPECT_EQ(nullptr, b.hover_image) << "button " << slot;
            EXPECT_EQ(nullptr, b.down_image) << "button " << slot;
        }
        for (int slot = 0; slot < MAX_LABELS; slot++)
            EXPECT_FALSE(label_table[slot].active) << "label " << slot;
    }

    GameFolder folder_;
    int up_ = 0, hover_ = 0, down_ = 0;
};

TEST_F(EditorMenuTest, BuildPlacesButtonsAndCaptions)
{
    EXPECT_EQ(0, build_editor_menu());
    for (const Row &r : ROWS) {
        SCOPED_TRACE(r.key);
        const Button &b = button_table[r.slot];
        EXPECT_TRUE(b.active);
        EXPECT_EQ(192, b.x);
        EXPECT_EQ(r.y, b.y);
        EXPECT_EQ(0, b.margin_x);
        EXPECT_EQ(BUTTON_WIDTH, b.width);
        const Label &l = label_table[r.slot];
        EXPECT_TRUE(l.active);
        EXPECT_EQ(320, l.x);
        EXPECT_EQ(r.y + 10, l.y);
        EXPECT_EQ(std::string("Caption ") + r.key, l.text);
        EXPECT_EQ(2, l.font);
        EXPECT_EQ(-1, l.wrap_x);
        EXPECT_EQ(1, l.alignment);
        EXPECT_EQ(0, l.reveal_step);
    }
    EXPECT_FALSE(button_table[8].active);
    EXPECT_FALSE(label_table[8].active);
}

TEST_F(EditorMenuTest, WaysToClose)
{
    struct Case {
        const char *name;
        std::vector<FrameInput> inputs;
        bool quit;
    };
    const Case cases[] = {
        {"Continue", {press_on(CONTINUE), release_on(CONTINUE)}, false},
        {"Quit", {press_on(QUIT), release_on(QUIT)}, true},
        {"Escape released", {ESCAPE_HELD, IDLE}, false},
        {"Quit click in the frame Escape is released", {press_on(QUIT, true), release_on(QUIT)}, true},
        {"a button without action stays open",
         {press_on(SAVE), release_on(SAVE), IDLE, ESCAPE_HELD, IDLE},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor_state = MapEditor{};
        editor_state.selected_tile = 5;
        editor_state.cursor_column = 3;
        // The Escape release that opened the menu must not close it at once.
        key_latch.released[KEY_ESC] = true;

        FrameScript script;
        script.inputs = c.inputs;
        run(script);
        EXPECT_EQ(static_cast<int>(c.inputs.size()), script.presented);
        EXPECT_EQ(c.quit, editor_state.quit);
        EXPECT_EQ(5, editor_state.selected_tile);
        EXPECT_EQ(3, editor_state.cursor_column);
    }
}

// Each of the six buttons without an action shows its down and hover
// pictures, and its click neither quits nor closes the menu: only the
// Escape released frames later does.
TEST_F(EditorMenuTest, ButtonsWithoutActionReactAndKeepTheMenuOpen)
{
    for (const Row &row : ROWS) {
        if (&row == &CONTINUE || &row == &QUIT)
            continue;
        SCOPED_TRACE(row.key);
        editor_state = MapEditor{};
        FrameScript script;
        script.inputs = {press_on(row), release_on(row), IDLE, IDLE, ESCAPE_HELD, IDLE};
        std::vector<int> seen;
        script.inspect = [&](int) { seen.push_back(getpixel(back_buffer, 200, row.y + 5)); };
        run(script);
        EXPECT_EQ((std::vector<int>{down_, hover_, up_, up_, up_, up_}), seen);
        EXPECT_FALSE(editor_state.quit);
    }
}

TEST_F(EditorMenuTest, ArrowReleasedInsideIsForgotten)
{
    FrameScript script;
    FrameInput arrow = IDLE;
    arrow.left_arrow = true;
    script.inputs = {arrow, IDLE, press_on(CONTINUE), release_on(CONTINUE)};
    run(script);
    EXPECT_FALSE(key_released(KEY_LEFT));
    EXPECT_FALSE(key_released(KEY_ESC));
}

TEST_F(EditorMenuTest, PanelDarkensTheMapToAboutHalf)
{
    edited_map.cells[0][0][0] = 0;  // an empty cell shows the cleared buffer
    clear_to_color(back_buffer, makecol(255, 0, 0));
    FrameScript script;
    script.inputs = {ESCAPE_HELD, IDLE};
    script.inspect = [](int frame) {
        if (frame != 0)
            return;
        Rgb outside = pixel_at(100, 240);
        Rgb inside = pixel_at(170, 240);
        EXPECT_EQ(200, outside.g);
        EXPECT_NEAR(100, inside.g, 10);
        EXPECT_EQ(inside.r, inside.g);
        // Both corners belong to the panel, the pixels beyond them do not.
        EXPECT_EQ(inside.g, pixel_at(164, 48).g);
        EXPECT_EQ(inside.g, pixel_at(475, 431).g);
        EXPECT_EQ(200, pixel_at(163, 48).g);
        EXPECT_EQ(200, pixel_at(164, 47).g);
        EXPECT_EQ(200, pixel_at(476, 431).g);
        EXPECT_EQ(200, pixel_at(475, 432).g);
        Rgb empty = pixel_at(5, 5);
        EXPECT_EQ(0, empty.r + empty.g + empty.b);
    };
    run(script);
    // Drawing is back to solid for whatever draws next.
    putpixel(back_buffer, 0, 0, makecol(10, 20, 30));
    EXPECT_EQ(makecol(10, 20, 30), getpixel(back_buffer, 0, 0));
}

TEST_F(EditorMenuTest, EveryOpeningStartsWithoutClicks)
{
    for (int opening = 0; opening < 3; opening++) {
        SCOPED_TRACE(opening);
        FrameScript script;
        script.inputs = {press_on(SAVE), release_on(SAVE), press_on(CONTINUE), release_on(CONTINUE)};
        script.inspect = [](int frame) {
            if (frame != 0)
                return;
            for (int slot = 0; slot < MAX_BUTTONS; slot++)
                EXPECT_FALSE(button_clicked(slot)) << "slot " << slot;
        };
        run(script);
        EXPECT_EQ(4, script.presented);
    }
}

}  // namespace
