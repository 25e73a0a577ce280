// The editor menu run headless over a generated map and button set, read
// back as the user sees it: the button pictures on screen and the captions
// in the real large font.
#include <allegro.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/frame_cycle.h"
#include "app/shared.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "process_state.h"
#include "text/fonts.h"
#include "text/labels.h"
#include "text/text_tables.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"
#include "widgets/editor_menu.h"

using namespace widget_test;

namespace {

constexpr int BUTTON_WIDTH = 256;  // the generated pictures' size
constexpr int BUTTON_HEIGHT = 34;
constexpr int TILESET_WIDTH = 64;
constexpr int TILESET_HEIGHT = (HIGHEST_TILE + 1) * TILE_HEIGHT;
// Every cell's tile, r = g = b: odd, so that a panel colour one level off
// black shows in the half mix (an even grey hides it in the rounding), and
// under 128, where the blender rounds all three channels alike.
constexpr int MAP_GREY = 127;

// The menu's caption keys, top to bottom as the user sees the buttons.
const char *const KEYS[] = {"prop_ed", "save", "restore", "faction_ed", "prep_ed", "help", "quit", "continue"};
constexpr int BUTTON_COUNT = static_cast<int>(std::size(KEYS));

// What each key's caption says: not the key itself, so a key shown in its
// text's place is seen.
std::string caption(const std::string &key)
{
    return "Do " + key;
}

const FrameInput IDLE{};
const FrameInput ESCAPE_HELD{0, 0, 0, true, false};

class EditorMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_image_set("big_01", BUTTON_WIDTH, BUTTON_HEIGHT, {up_, hover_, down_});
        set_trans_blender(0, 0, 0, TRANSLUCENT_ALPHA);
        load_font(LARGE_FONT, std::string(GAME_DIR) + "/system/images/fonts/lat16w.bmp", 16, 16);

        for (const char *key : KEYS)
            add_text(editor_texts, key, caption(key));

        edited_map.tileset = create_bitmap(TILESET_WIDTH, TILESET_HEIGHT);
        clear_to_color(edited_map.tileset, makecol(MAP_GREY, MAP_GREY, MAP_GREY));
        for (int c = 0; c < VIEW_COLUMNS; c++)
            for (int r = 0; r < VIEW_ROWS; r++)
                edited_map.cells[0][c][r] = 1;
        look_at_menu();
    }
    void TearDown() override { process_state::reset(); }

    // Opens the menu with `inputs` and checks that closing it left nothing.
    void run(FrameScript &script)
    {
        start_script(script);
        editor_state.run_editor_menu();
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

    // Opens the menu, closes it with Escape, and gives its first frame.
    Frame menu_frame()
    {
        Frame seen(nullptr, destroy_bitmap);
        FrameScript script;
        script.inputs = {ESCAPE_HELD, IDLE};
        script.inspect = [&](int frame) {
            if (frame == 0)
                seen = copy_frame();
        };
        run(script);
        return seen;
    }

    // Notes where the menu's button pictures show, and which caption stands
    // centred inside each of them.
    void look_at_menu()
    {
        Frame seen = menu_frame();
        ASSERT_NE(nullptr, seen);
        pictures_ = find_pictures(seen.get(), up_);
        for (const char *key : KEYS) {
            const std::vector<InkPixel> ink = ink_of(LARGE_FONT, SCREEN_MIDDLE_X, caption(key), true);
            for (const Rect &picture : pictures_) {
                const int dx = picture.centre_x() - SCREEN_MIDDLE_X;
                for (int dy = picture.y; dy < picture.y + picture.h; dy++)
                    if (shows_ink(seen.get(), ink, dx, dy) && inside(ink, dx, dy, picture))
                        button_of_[key].push_back(picture);
            }
        }
    }

    static bool inside(const std::vector<InkPixel> &ink, int dx, int dy, const Rect &picture)
    {
        for (const InkPixel &p : ink)
            if (!picture.holds(p.x + dx, p.y + dy))
                return false;
        return true;
    }

    // The one button whose caption is `key`'s; a failure and an empty
    // rectangle where there is none.
    Rect button(const std::string &key)
    {
        const std::vector<Rect> &found = button_of_[key];
        EXPECT_EQ(1u, found.size()) << "buttons captioned " << caption(key);
        return found.empty() ? Rect{} : found[0];
    }

    FrameInput press_on(const std::string &key, bool escape = false)
    {
        Rect b = button(key);
        return {b.centre_x(), b.centre_y(), MOUSE_LEFT, escape, false};
    }
    FrameInput release_on(const std::string &key, bool escape = false)
    {
        FrameInput input = press_on(key, escape);
        input.buttons = 0;
        return input;
    }

    GameFolder folder_;
    int up_ = makecol(200, 0, 0), hover_ = makecol(0, 200, 0), down_ = makecol(0, 0, 200);
    std::vector<Rect> pictures_;                      // up pictures seen, top to bottom
    std::map<std::string, std::vector<Rect>> button_of_;  // where each key's caption stands
};

// Eight whole pictures, each with one caption centred inside it, whole and in
// the large font, in the menu's order from the top; nothing else is a button.
TEST_F(EditorMenuTest, BuildPlacesButtonsAndCaptions)
{
    ASSERT_EQ(BUTTON_COUNT, static_cast<int>(pictures_.size()));
    for (int i = 0; i < BUTTON_COUNT; i++) {
        SCOPED_TRACE(KEYS[i]);
        EXPECT_EQ(BUTTON_WIDTH, pictures_[i].w);
        EXPECT_EQ(BUTTON_HEIGHT, pictures_[i].h);
        EXPECT_EQ(SCREEN_MIDDLE_X, pictures_[i].centre_x()) << "buttons stand in the screen's middle";
        Rect b = button(KEYS[i]);
        EXPECT_EQ(pictures_[i].y, b.y) << "the button's place from the top";
        EXPECT_EQ(pictures_[i].x, b.x);
    }
}

TEST_F(EditorMenuTest, WaysToClose)
{
    struct Case {
        const char *name;
        std::vector<FrameInput> inputs;
        bool quit;
    };
    const Case cases[] = {
        {"Continue", {press_on("continue"), release_on("continue")}, false},
        {"Quit", {press_on("quit"), release_on("quit")}, true},
        {"Escape released", {ESCAPE_HELD, IDLE}, false},
        {"Quit click in the frame Escape is released", {press_on("quit", true), release_on("quit")}, true},
        {"a button without action stays open",
         {press_on("save"), release_on("save"), IDLE, ESCAPE_HELD, IDLE},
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
    for (const char *key : KEYS) {
        if (std::string(key) == "continue" || std::string(key) == "quit")
            continue;
        SCOPED_TRACE(key);
        editor_state = MapEditor{};
        FrameScript script;
        script.inputs = {press_on(key), release_on(key), IDLE, IDLE, ESCAPE_HELD, IDLE};
        // Near the picture's top-left corner, away from its caption and its
        // see-through corner pixel.
        const Rect picture = button(key);
        std::vector<int> seen;
        script.inspect = [&](int) { seen.push_back(getpixel(back_buffer, picture.x + 2, picture.y + 2)); };
        run(script);
        EXPECT_EQ((std::vector<int>{down_, hover_, up_, up_, up_, up_}), seen);
        EXPECT_FALSE(editor_state.quit);
    }
}

// A menu button takes the pointer on its picture and one pixel past its
// right and bottom edges, and no further: the menu widens no hit area.
TEST_F(EditorMenuTest, ButtonTakesThePointerOnItsPictureOnly)
{
    const Rect b = button("save");
    const struct {
        int x, y;
        bool over;
    } probes[] = {
        {b.x, b.centre_y(), true},          {b.x + b.w, b.centre_y(), true},
        {b.centre_x(), b.y, true},          {b.centre_x(), b.y + b.h, true},
        {b.x - 1, b.centre_y(), false},     {b.x + b.w + 1, b.centre_y(), false},
        {b.centre_x(), b.y - 1, false},     {b.centre_x(), b.y + b.h + 1, false},
    };
    FrameScript script;
    for (const auto &p : probes)
        script.inputs.push_back({p.x, p.y, 0, false, false});
    script.inputs.insert(script.inputs.end(), {ESCAPE_HELD, IDLE});
    std::vector<int> seen;
    script.inspect = [&](int) { seen.push_back(getpixel(back_buffer, b.x + 2, b.y + 2)); };
    run(script);
    ASSERT_EQ(std::size(probes) + 2, seen.size());
    for (size_t i = 0; i < std::size(probes); i++)
        EXPECT_EQ(probes[i].over ? hover_ : up_, seen[i]) << "pointer at " << probes[i].x << ", " << probes[i].y;
}

TEST_F(EditorMenuTest, ArrowReleasedInsideIsForgotten)
{
    FrameScript script;
    FrameInput arrow = IDLE;
    arrow.left_arrow = true;
    script.inputs = {arrow, IDLE, press_on("continue"), release_on("continue")};
    run(script);
    EXPECT_FALSE(key_released(KEY_LEFT));
    EXPECT_FALSE(key_released(KEY_ESC));
}

// The panel is one rectangle of the map darkened to about half, centred on
// the screen and holding every button; the map around it is untouched.
TEST_F(EditorMenuTest, PanelDarkensTheMapToAboutHalf)
{
    edited_map.cells[0][0][0] = 0;  // an empty cell shows the cleared buffer
    clear_to_color(back_buffer, makecol(255, 0, 0));
    Frame seen = menu_frame();
    ASSERT_NE(nullptr, seen);

    auto on_a_button = [&](int x, int y) {
        for (const Rect &b : pictures_)
            if (b.holds(x, y))
                return true;
        return false;
    };
    auto darkened = [&](int x, int y) {
        Rgb p = pixel_at_of(seen.get(), x, y);
        return p.r == p.g && p.g == p.b && p.g > 0 && p.g < MAP_GREY;
    };
    // The panel: the darkened pixels' bounds.
    Rect panel{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    int right = -1, bottom = -1;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            if (darkened(x, y)) {
                panel.x = std::min(panel.x, x);
                panel.y = std::min(panel.y, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no darkened pixel";
    panel.w = right - panel.x + 1;
    panel.h = bottom - panel.y + 1;

    EXPECT_EQ(panel.x, SCREEN_WIDTH - (panel.x + panel.w)) << "the panel centred across";
    EXPECT_EQ(panel.y, SCREEN_HEIGHT - (panel.y + panel.h)) << "the panel centred down";

    Rgb inside = pixel_at_of(seen.get(), panel.x, panel.y);
    EXPECT_NEAR(MAP_GREY / 2, inside.g, 10);
    // Black at 127 of 255 over 127 is 63 in every channel.
    EXPECT_EQ(makecol(63, 63, 63), getpixel(seen.get(), panel.x, panel.y));
    int unlike_inside = 0, unlike_the_map = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            Rgb p = pixel_at_of(seen.get(), x, y);
            if (panel.holds(x, y))
                unlike_inside += !on_a_button(x, y) && (p.r != inside.r || p.g != inside.g || p.b != inside.b);
            else if (x >= CELL_SIZE || y >= CELL_SIZE)
                unlike_the_map += p.r != MAP_GREY || p.g != MAP_GREY || p.b != MAP_GREY;
        }
    EXPECT_EQ(0, unlike_inside) << "pixels of the panel other than the darkened map or a button";
    EXPECT_EQ(0, unlike_the_map) << "pixels of the map outside the panel not as drawn";
    for (const Rect &b : pictures_)
        EXPECT_TRUE(panel.holds(b.x - 1, b.y - 1) && panel.holds(b.x + b.w, b.y + b.h))
            << "a button not inside the panel with room around it, at " << b.x << ", " << b.y;
    Rgb empty = pixel_at_of(seen.get(), 5, 5);
    EXPECT_EQ(0, empty.r + empty.g + empty.b);
    // Drawing is back to solid for whatever draws next.
    putpixel(back_buffer, 0, 0, makecol(10, 20, 30));
    EXPECT_EQ(makecol(10, 20, 30), getpixel(back_buffer, 0, 0));
}

TEST_F(EditorMenuTest, EveryOpeningStartsWithoutClicks)
{
    for (int opening = 0; opening < 3; opening++) {
        SCOPED_TRACE(opening);
        FrameScript script;
        script.inputs = {press_on("save"), release_on("save"), press_on("continue"), release_on("continue")};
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
