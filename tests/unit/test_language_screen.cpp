// The language-selection screen run headless with scripted frames.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shared.h"
#include "expect_fatal.h"
#include "platform/fatal.h"
#include "process_state.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/labels.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"
#include "widgets/language_screen.h"

using namespace widget_test;

namespace {

constexpr int FLAG_WIDTH = 96;
constexpr int FLAG_HEIGHT = 72;
constexpr int FLAG_Y = 250;
constexpr int LEFT = 1;

// The four buttons as the user sees them; each set has its own colours.
struct Flag {
    int x;            // left edge on screen
    const char *set;  // image set name
    const char *code; // language stored when clicked
    int shade;        // red part of the set's colours
};
const Flag FLAGS[] = {
    {16, "en", "EN", 40},
    {120, "du", "DU", 80},
    {224, "sw", "SW", 120},
    {328, "sp", "SP", 160},
};

int up_colour(const Flag &f) { return makecol(f.shade, 10, 10); }
int down_colour(const Flag &f) { return makecol(f.shade, 20, 20); }

FrameInput press_on(const Flag &f, bool escape = false)
{
    return {f.x + FLAG_WIDTH / 2, FLAG_Y + FLAG_HEIGHT / 2, LEFT, escape, false};
}
FrameInput release_on(const Flag &f, bool escape = false)
{
    return {f.x + FLAG_WIDTH / 2, FLAG_Y + FLAG_HEIGHT / 2, 0, escape, false};
}

class LanguageScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Flag &f : FLAGS)
            write_image_set(f.set, FLAG_WIDTH, FLAG_HEIGHT,
                            {up_colour(f), makecol(f.shade, 30, 30), down_colour(f)});
        write_background(makecol(0, 0, 200));
        settings.language = "XX";
    }
    void TearDown() override { process_state::reset(); }

    // Runs the screen to its end and checks it left nothing behind.
    void run(FrameScript &script)
    {
        start_script(script);
        EXPECT_EQ(0, run_language_select());
        stop_script();
        for (int slot = 0; slot < MAX_BUTTONS; slot++) {
            EXPECT_FALSE(button_table[slot].active) << "button " << slot;
            EXPECT_EQ(nullptr, button_table[slot].up_image) << "button " << slot;
        }
        for (int slot = 0; slot < MAX_LABELS; slot++)
            EXPECT_FALSE(label_table[slot].active) << "label " << slot;
    }

    GameFolder folder_;
};

TEST_F(LanguageScreenTest, EachButtonStoresItsOwnCodeAndShowsItsOwnSet)
{
    for (const Flag &chosen : FLAGS) {
        SCOPED_TRACE(chosen.code);
        settings.language = "XX";
        FrameScript script;
        script.inputs = {press_on(chosen), release_on(chosen)};
        script.inspect = [&](int frame) {
            if (frame != 0)
                return;
            for (const Flag &f : FLAGS) {
                int expected = &f == &chosen ? down_colour(f) : up_colour(f);
                EXPECT_EQ(expected, getpixel(back_buffer, f.x + 10, FLAG_Y + 10)) << f.set;
            }
        };
        run(script);
        EXPECT_EQ(chosen.code, settings.language);
        EXPECT_EQ(2, script.presented);
    }
}

TEST_F(LanguageScreenTest, BackgroundIsDrawnUnderTheButtons)
{
    FrameScript script;
    script.inputs = {FrameInput{}, FrameInput{0, 0, 0, true, false}};
    script.inspect = [](int) {
        Rgb sky = pixel_at(600, 20);
        EXPECT_NEAR(0, sky.r, 8);
        EXPECT_NEAR(200, sky.b, 8);
    };
    clear_to_color(back_buffer, makecol(255, 255, 255));
    run(script);
}

TEST_F(LanguageScreenTest, LabelsAsPlaced)
{
    struct Expected {
        int slot, x, y, font, alignment;
        std::string text;
    };
    const Expected expected[] = {
        {0, 320, 100, 2, 1, "Welcome to Brindlewick!"},
        {1, 320, 132, 2, 1, "Please select a language."},
        {2, 320, 148, 2, 1, "You may change this setting later by selecting \"Options\" from the main menu."},
        {3, 16, 440, 1, 0, "Brindlewick"},
        {4, 16, 448, 1, 0, "Ver. 0.3.0"},
        {5, 16, 456, 1, 0, "\xA9 2026 Brindlewick Team"},
    };
    FrameScript script;
    script.inputs = {FrameInput{}, FrameInput{0, 0, 0, true, false}};
    script.inspect = [&](int) {
        for (const Expected &e : expected) {
            SCOPED_TRACE(e.slot);
            const Label &l = label_table[e.slot];
            EXPECT_TRUE(l.active);
            EXPECT_EQ(e.x, l.x);
            EXPECT_EQ(e.y, l.y);
            EXPECT_EQ(e.font, l.font);
            EXPECT_EQ(e.alignment, l.alignment);
            EXPECT_EQ(-1, l.wrap_x);
            EXPECT_EQ(0, l.reveal_step);
            EXPECT_EQ(e.text, l.text);
        }
        EXPECT_FALSE(label_table[6].active);
        // Slot 0 is left free for buttons on this screen.
        EXPECT_FALSE(button_table[0].active);
    };
    run(script);
    EXPECT_EQ(1, script.presented);
}

TEST_F(LanguageScreenTest, EscapeEndsWithoutAChoice)
{
    struct Case {
        const char *name;
        std::vector<FrameInput> inputs;
        int frames;  // frames drawn before the screen ends
    };
    FrameInput escape{0, 0, 0, true, false};
    const Case cases[] = {
        {"held at start: no frame at all", {escape}, 0},
        {"pressed while shown", {FrameInput{}, FrameInput{}, escape}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameScript script;
        script.inputs = c.inputs;
        run(script);
        EXPECT_EQ("XX", settings.language);
        EXPECT_EQ(c.frames, script.presented);
    }
}

TEST_F(LanguageScreenTest, ClickBeatsEscapeInTheSameFrame)
{
    const Flag &dutch = FLAGS[1];
    FrameScript script;
    // The input after a frame is what the screen's checks see: the click
    // made in frame 1 and Escape held when it is looked at.
    script.inputs = {press_on(dutch), release_on(dutch), release_on(dutch, true)};
    run(script);
    EXPECT_EQ("DU", settings.language);
    EXPECT_EQ(2, script.presented);
}

// The screen's last frame leaves the pointer on back_buffer with the 64 x 64
// patch it covered saved; whatever shows the pointer next must not get that
// patch back. Runs the screen, then the editor for three frames with the
// pointer resting on the English flag, and compares the editor's frames.
TEST_F(LanguageScreenTest, EditorsFirstFrameHoldsNothingOfTheScreen)
{
    const Flag &english = FLAGS[0];
    const FrameInput resting = release_on(english);
    struct Case {
        const char *name;
        std::vector<FrameInput> screen;  // input while the language screen runs
        int frames;                      // frames it draws before it closes
    };
    const Case cases[] = {
        {"closed by a click", {press_on(english), release_on(english)}, 2},
        {"closed by Escape", {resting, release_on(english, true)}, 1},
    };
    constexpr int EDITOR_FRAMES = 3;

    BITMAP *tiles = create_bitmap(64, (HIGHEST_TILE + 1) * TILE_HEIGHT);
    clear_to_color(tiles, makecol(255, 0, 255));
    ASSERT_EQ(0, save_bmp("system/images/tilesets/001.bmp", tiles, nullptr));
    destroy_bitmap(tiles);
    const int screen_colours[] = {makecol(0, 0, 200), up_colour(english), down_colour(english),
                                  makecol(english.shade, 30, 30)};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessPointer pointer(resting.x, resting.y);
        const int first_editor_frame = c.frames;
        std::vector<BITMAP *> frames;
        FrameScript script;
        script.inputs = c.screen;
        script.inputs.resize(first_editor_frame + EDITOR_FRAMES, resting);
        script.inspect = [&](int frame) {
            if (frame < first_editor_frame)
                return;
            BITMAP *copy = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
            blit(back_buffer, copy, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
            frames.push_back(copy);
            if (frame == first_editor_frame + EDITOR_FRAMES - 1)
                editor_state.quit = true;
        };
        start_script(script);
        run_language_select();
        apply_input(resting);  // Escape let go before the editor starts
        editor_state.run_map_editor();
        stop_script();
        ASSERT_EQ(EDITOR_FRAMES, static_cast<int>(frames.size()));

        int differing = 0, of_the_screen = 0;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                int pixel = getpixel(frames[0], x, y);
                differing += pixel != getpixel(frames[2], x, y);
                for (int colour : screen_colours)
                    of_the_screen += pixel == colour;
            }
        EXPECT_EQ(0, differing) << "pixels of the editor's first frame unlike its third";
        EXPECT_EQ(0, of_the_screen) << "pixels in the language screen's colours";
        // Not vacuous: the pointer is drawn in the frames compared.
        EXPECT_EQ(makecol(255, 255, 255), getpixel(frames[0], resting.x, resting.y));

        for (BITMAP *frame : frames)
            destroy_bitmap(frame);
        destroy_bitmap(edited_map.tileset);
        edited_map.tileset = nullptr;
        editor_state = MapEditor{};
    }
}

// The screen runs its own frames without the debug overlay: with the overlay
// switched on none is drawn, and Tab pressed and released there changes
// nothing.
TEST_F(LanguageScreenTest, TabDoesNothingHere)
{
    write_background(makecol(200, 0, 0));
    settings.debug_mode = true;
    FrameScript script;
    script.inputs = {FrameInput{}, FrameInput{}, FrameInput{}, FrameInput{0, 0, 0, true, false}};
    std::vector<Rgb> box_corner;
    script.inspect = [&](int frame) {
        box_corner.push_back(pixel_at(8, 470));
        // Held through frame 1, let go before frame 2.
        key[KEY_TAB] = frame == 0;
    };
    run(script);
    key[KEY_TAB] = 0;
    EXPECT_EQ(3, script.presented);
    for (const Rgb &pixel : box_corner) {
        EXPECT_NEAR(200, pixel.r, 8);
        EXPECT_NEAR(0, pixel.b, 8);
    }
    EXPECT_TRUE(settings.debug_mode);
}

TEST_F(LanguageScreenTest, MissingBackgroundIsFatal)
{
    std::remove("system/images/bg/generic_01.jpg");
    fatal_test::expect_fatal([] { run_language_select(); }, EXIT_IMAGE_UNREADABLE, "system/images/bg/generic_01.jpg");
}

}  // namespace
