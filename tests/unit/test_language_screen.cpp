// The language-selection screen run headless with scripted frames.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shared.h"
#include "expect_fatal.h"
#include "platform/fatal.h"
#include "process_state.h"
#include "editor/editing_screen.h"
#include "editor/tile_map.h"
#include "text/fonts.h"
#include "text/labels.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"
#include "widgets/language_screen.h"

using namespace widget_test;

namespace {

constexpr int FLAG_WIDTH = 96;  // the generated pictures' size
constexpr int FLAG_HEIGHT = 72;

// The four buttons; each set has its own colours, by which it is found on screen.
struct Flag {
    const char *set;  // image set name
    const char *code; // language stored when clicked
    int shade;        // red part of the set's colours
};
const Flag FLAGS[] = {
    {"en", "EN", 40},
    {"du", "DU", 80},
    {"sw", "SW", 120},
    {"sp", "SP", 160},
};
constexpr int FLAG_COUNT = static_cast<int>(std::size(FLAGS));

int up_colour(const Flag &f) { return makecol(f.shade, 10, 10); }
int down_colour(const Flag &f) { return makecol(f.shade, 20, 20); }

const FrameInput ESCAPE{0, 0, 0, true, false};

class LanguageScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Flag &f : FLAGS)
            write_image_set(f.set, FLAG_WIDTH, FLAG_HEIGHT,
                            {up_colour(f), makecol(f.shade, 30, 30), down_colour(f)});
        write_background(makecol(0, 0, 200));
        look_at_screen();
    }
    void TearDown() override { process_state::reset(); }

    // Runs the screen to its end and checks it left nothing behind.
    void run(FrameScript &script)
    {
        start_script(script);
        run_language_select();
        stop_script();
        for (int slot = 0; slot < MAX_BUTTONS; slot++) {
            EXPECT_FALSE(button_table[slot].active) << "button " << slot;
            EXPECT_EQ(nullptr, button_table[slot].up_image) << "button " << slot;
        }
        for (int slot = 0; slot < MAX_LABELS; slot++)
            EXPECT_FALSE(label_table[slot].active) << "label " << slot;
    }

    // Shows the screen for one frame and notes where each flag's up picture
    // stands in it.
    void look_at_screen()
    {
        FrameScript script;
        script.inputs = {FrameInput{}, ESCAPE};
        script.inspect = [&](int frame) {
            if (frame == 0)
                first_frame_ = copy_frame();
        };
        run(script);
        ASSERT_NE(nullptr, first_frame_);
        for (int i = 0; i < FLAG_COUNT; i++) {
            std::vector<Rect> found = find_pictures(first_frame_.get(), up_colour(FLAGS[i]));
            EXPECT_EQ(1u, found.size()) << FLAGS[i].set << " pictures seen";
            flag_on_screen_[i] = found.empty() ? Rect{} : found[0];
        }
    }

    const Rect &on_screen(const Flag &f) { return flag_on_screen_[&f - FLAGS]; }

    FrameInput press_on(const Flag &f, bool escape = false)
    {
        const Rect &r = on_screen(f);
        return {r.centre_x(), r.centre_y(), MOUSE_LEFT, escape, false};
    }
    FrameInput release_on(const Flag &f, bool escape = false)
    {
        FrameInput input = press_on(f, escape);
        input.buttons = 0;
        return input;
    }

    GameFolder folder_;
    Rect flag_on_screen_[FLAG_COUNT] = {};        // by FLAGS' order
    Frame first_frame_{nullptr, destroy_bitmap};  // the screen's first frame, nothing pressed
};

// Four whole flag pictures on one row, none over another.
TEST_F(LanguageScreenTest, FlagsStandWholeSideBySide)
{
    for (const Flag &f : FLAGS) {
        SCOPED_TRACE(f.set);
        const Rect &r = on_screen(f);
        EXPECT_EQ(FLAG_WIDTH, r.w);
        EXPECT_EQ(FLAG_HEIGHT, r.h);
        EXPECT_EQ(on_screen(FLAGS[0]).y, r.y);
        for (const Flag &other : FLAGS)
            if (&other != &f) {
                const Rect &o = on_screen(other);
                EXPECT_TRUE(o.x >= r.x + r.w || o.x + o.w <= r.x) << "overlaps " << other.set;
            }
    }
}

TEST_F(LanguageScreenTest, EachButtonStoresItsOwnCodeAndShowsItsOwnSet)
{
    for (const Flag &chosen : FLAGS) {
        SCOPED_TRACE(chosen.code);
        settings.language = LANGUAGE_NOT_CHOSEN;
        FrameScript script;
        script.inputs = {press_on(chosen), release_on(chosen)};
        script.inspect = [&](int frame) {
            if (frame != 0)
                return;
            for (const Flag &f : FLAGS) {
                int expected = &f == &chosen ? down_colour(f) : up_colour(f);
                EXPECT_EQ(expected, getpixel(back_buffer, on_screen(f).x + 10, on_screen(f).y + 10)) << f.set;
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
    script.inputs = {FrameInput{}, ESCAPE};
    script.inspect = [](int) {
        Rgb sky = pixel_at(600, 20);
        EXPECT_NEAR(0, sky.r, 8);
        EXPECT_NEAR(200, sky.b, 8);
    };
    clear_to_color(back_buffer, makecol(255, 255, 255));
    run(script);
}

// Every line whole from the first frame, in the real fonts: three in the
// large font centred on the screen, top to bottom above the flags, and three
// in the small font at the bottom left, one under the other, below the
// flags. Nothing else is drawn over the background.
TEST_F(LanguageScreenTest, LabelsAsPlaced)
{
    const std::string fonts = std::string(GAME_DIR) + "/system/images/fonts/";
    load_font(SMALL_FONT, fonts + "standard.bmp", 8, 8);
    load_font(LARGE_FONT, fonts + "lat16w.bmp", 16, 16);
    Frame seen(nullptr, destroy_bitmap);
    FrameScript script;
    script.inputs = {FrameInput{}, ESCAPE};
    script.inspect = [&](int) {
        seen = copy_frame();
        EXPECT_FALSE(button_table[0].active) << "slot 0 is left free for buttons on this screen";
    };
    run(script);
    EXPECT_EQ(1, script.presented);
    ASSERT_NE(nullptr, seen);

    const int flags_top = on_screen(FLAGS[0]).y;
    const int flags_bottom = flags_top + FLAG_HEIGHT;
    std::vector<bool> is_text(SCREEN_WIDTH * SCREEN_HEIGHT);
    auto mark = [&](const std::vector<InkPixel> &ink, Shift at) {
        for (const InkPixel &p : ink)
            is_text[(p.y + at.dy) * SCREEN_WIDTH + p.x + at.dx] = true;
    };

    const char *const titles[] = {
        "Welcome to Brindlewick!",
        "Please select a language.",
        "You may change this setting later by selecting \"Options\" from the main menu.",
    };
    int line_below = 0;  // the first row free under the line above
    for (const char *title : titles) {
        SCOPED_TRACE(title);
        std::vector<InkPixel> ink = ink_of(LARGE_FONT, SCREEN_MIDDLE_X, title, true);
        std::vector<Shift> places = places_showing(seen.get(), ink, 0);
        ASSERT_EQ(1u, places.size()) << "places centred on the screen where the line shows";
        EXPECT_GE(places[0].dy, line_below);
        line_below = places[0].dy + font_table[LARGE_FONT].cell_height;
        EXPECT_LE(line_below, flags_top);
        mark(ink, places[0]);
    }

    const char *const footer[] = {"Brindlewick", "Ver. 0.3.0", "\xA9 2026 Brindlewick Team"};
    const int line = font_table[SMALL_FONT].cell_height;
    std::vector<InkPixel> version = ink_of(SMALL_FONT, 0, footer[1], false);
    std::vector<Shift> at = places_showing(seen.get(), version, SCREEN_WIDTH - 1);
    ASSERT_EQ(1u, at.size()) << "places where the version line shows";
    const Shift first = {at[0].dx, at[0].dy - line};
    EXPECT_LT(first.dx, SCREEN_WIDTH / 4) << "the footer at the left";
    EXPECT_GE(first.dy, flags_bottom);
    EXPECT_LE(first.dy + 3 * line, SCREEN_HEIGHT);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(footer[i]);
        std::vector<InkPixel> ink = ink_of(SMALL_FONT, 0, footer[i], false);
        const Shift place = {first.dx, first.dy + i * line};
        EXPECT_TRUE(shows_ink(seen.get(), ink, place.dx, place.dy)) << "one line under the one before";
        mark(ink, place);
    }

    int stray = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool on_a_flag = false;
            for (const Rect &r : flag_on_screen_)
                on_a_flag = on_a_flag || r.holds(x, y);
            Rgb p = pixel_at_of(seen.get(), x, y);
            bool background = p.r < 8 && p.g < 8 && std::abs(p.b - 200) < 8;
            stray += !on_a_flag && !is_text[y * SCREEN_WIDTH + x] && !background;
        }
    EXPECT_EQ(0, stray) << "pixels neither background, flag nor text";
}

TEST_F(LanguageScreenTest, EscapeEndsWithoutAChoice)
{
    struct Case {
        const char *name;
        std::vector<FrameInput> inputs;
        int frames;  // frames drawn before the screen ends
    };
    const Case cases[] = {
        {"held at start: no frame at all", {ESCAPE}, 0},
        {"pressed while shown", {FrameInput{}, FrameInput{}, ESCAPE}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameScript script;
        script.inputs = c.inputs;
        run(script);
        EXPECT_EQ(LANGUAGE_NOT_CHOSEN, settings.language);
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
