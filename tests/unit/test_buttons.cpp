// The button table: hit area, per-frame state machine, drawing, loading and
// freeing of image sets.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shared.h"
#include "expect_fatal.h"
#include "platform/fatal.h"
#include "process_state.h"
#include "widget_test_support.h"
#include "widgets/buttons.h"

using namespace widget_test;
using fatal_test::expect_fatal;

namespace {

// The two sides differ, so a width and height taken for each other fail the size checks below. The
// tests sample the picture at offset 5, 5, which lies inside 20 by 10 and away from the
// see-through corner pixel.
constexpr int SET_WIDTH = 20;
constexpr int SET_HEIGHT = 10;
constexpr int BX = 100;  // where the test button stands
constexpr int BY = 200;
// The library's middle-button bit of mouse_b, which the program never reads.
constexpr int MOUSE_MIDDLE = 4;

// The button table, the mouse variables and the back buffer are globals shared by all tests in the
// process, so the fixture writes fresh pictures before each test and resets the state after it. A
// test plays one frame by calling point and then update_buttons.
class ButtonsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each picture has its own colour, so one pixel read back tells which of the three was
        // loaded or drawn. The braces take them in the order up, hover, down.
        write_image_set("plain", SET_WIDTH, SET_HEIGHT, {up_, hover_, down_});
        apply_input(FrameInput{});
    }
    // Some tests end with buttons still live, CreateLoadsTheSetAndStartsIdle among them, so
    // clearing up is left to this reset and not to the test bodies.
    void TearDown() override { process_state::reset(); }

    // Writes Allegro's mouse variables directly; a button reacts only at the next update_buttons.
    // `buttons` is a bit mask in the form of mouse_b, so several can be held at once.
    void point(int x, int y, int buttons)
    {
        mouse_x = x;
        mouse_y = y;
        mouse_b = buttons;
    }

    GameFolder folder_;
    // The pictures' colours, one per state.
    int up_ = makecol(200, 0, 0), hover_ = makecol(0, 200, 0), down_ = makecol(0, 0, 200);
};

// A button holds no such value, only the flags `hovered` and `pressed`. The trace in
// StateMachineTable prints these as 0, 1 and 2, in this order.
enum class State { Idle, Hover, Pressed };

State state_of(const Button &b)
{
    // The two flags exclude each other. If both are set the test fails but goes on, and the button
    // counts as Pressed.
    EXPECT_FALSE(b.hovered && b.pressed);
    return b.pressed ? State::Pressed : b.hovered ? State::Hover : State::Idle;
}

TEST_F(ButtonsTest, CreateLoadsTheSetAndStartsIdle)
{
    create_button(3, BX, BY, "plain", 2);
    const Button &b = button_table[3];
    EXPECT_TRUE(b.active);
    EXPECT_EQ(BX, b.x);
    EXPECT_EQ(BY, b.y);
    EXPECT_EQ(SET_WIDTH, b.width);
    EXPECT_EQ(SET_HEIGHT, b.height);
    // The single margin argument must reach both axes.
    EXPECT_EQ(2, b.margin_x);
    EXPECT_EQ(2, b.margin_y);
    // These three stop the test on a null picture, because getpixel below would read through the
    // pointer.
    ASSERT_NE(nullptr, b.up_image);
    ASSERT_NE(nullptr, b.hover_image);
    ASSERT_NE(nullptr, b.down_image);
    EXPECT_EQ(up_, getpixel(b.up_image, 5, 5));
    EXPECT_EQ(hover_, getpixel(b.hover_image, 5, 5));
    EXPECT_EQ(down_, getpixel(b.down_image, 5, 5));
    EXPECT_EQ(State::Idle, state_of(b));
    EXPECT_FALSE(button_clicked(3));
}

// Checks one transition per row by setting the flags by hand, so a row does not depend on earlier
// frames having worked. The sequences of frames have a test of their own further down.
TEST_F(ButtonsTest, StateMachineTable)
{
    struct Case {
        State before;
        bool over;
        int buttons;  // mouse_b; only bit 0 counts
        State after;
        bool click;
    };
    // A click needs all three: pressed before, pointer over, left bit clear now. So Pressed with
    // mouse_b 0 over the button clicks, and so does Pressed with only the right button held, while
    // a release off the button just goes back to Idle.
    const Case cases[] = {
        {State::Idle, false, 0, State::Idle, false},
        {State::Idle, false, MOUSE_LEFT, State::Idle, false},
        {State::Idle, true, MOUSE_LEFT, State::Pressed, false},
        {State::Idle, true, 0, State::Hover, false},
        {State::Hover, false, 0, State::Idle, false},
        {State::Hover, true, MOUSE_LEFT, State::Pressed, false},
        {State::Hover, true, 0, State::Hover, false},
        {State::Pressed, false, 0, State::Idle, false},
        {State::Pressed, false, MOUSE_LEFT, State::Idle, false},
        {State::Pressed, true, MOUSE_LEFT, State::Pressed, false},
        {State::Pressed, true, 0, State::Hover, true},
        // Right and middle buttons are ignored.
        {State::Idle, true, MOUSE_RIGHT, State::Hover, false},
        {State::Idle, true, MOUSE_MIDDLE | MOUSE_RIGHT, State::Hover, false},
        {State::Pressed, true, MOUSE_RIGHT, State::Hover, true},
        {State::Idle, true, MOUSE_LEFT | MOUSE_RIGHT, State::Pressed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("before " + std::to_string(int(c.before)) + " over " + std::to_string(c.over) +
                     " mouse_b " + std::to_string(c.buttons));
        // A new button for each row, because a click recorded by one row outlives destroy_buttons
        // and only creating the slot again clears it.
        create_button(0, BX, BY, "plain", 0);
        Button &b = button_table[0];
        // Must follow create_button, which resets both flags.
        b.hovered = c.before == State::Hover;
        b.pressed = c.before == State::Pressed;
        point(c.over ? BX + 5 : BX - 5, BY + 5, c.buttons);
        update_buttons();
        EXPECT_EQ(c.after, state_of(b));
        // The flag and the query are checked separately, since button_clicked also depends on the
        // slot being live.
        EXPECT_EQ(c.click, b.clicked);
        EXPECT_EQ(c.click, button_clicked(0));
        destroy_buttons();
    }
}

// Both ends of the range count. With margin 0 the button takes x from 100 to 120 and y from 200 to
// 210, which is 21 columns for a picture 20 wide; margin 3 widens that to 97 to 123 and 197 to
// 213.
TEST_F(ButtonsTest, HitAreaIsInclusiveAndReachesOnePastThePicture)
{
    struct Case {
        int margin;
        int x, y;
        bool over;
    };
    const int R = BX + SET_WIDTH;   // one past the last column
    const int B = BY + SET_HEIGHT;  // one past the last row
    const Case cases[] = {
        {0, BX, BY, true},          {0, R, B, true},           {0, R, BY, true},
        {0, BX, B, true},           {0, BX - 1, BY + 5, false}, {0, R + 1, BY + 5, false},
        {0, BX + 5, BY - 1, false}, {0, BX + 5, B + 1, false},  {3, BX - 3, BY - 3, true},
        {3, R + 3, B + 3, true},    {3, BX - 4, BY + 5, false}, {3, R + 4, BY + 5, false},
        {3, BX + 5, BY - 4, false}, {3, BX + 5, B + 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("margin " + std::to_string(c.margin) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        create_button(0, BX, BY, "plain", c.margin);
        // With no button held, a pointer inside the area gives Hover and one outside gives Idle,
        // so the state alone tells a hit from a miss.
        point(c.x, c.y, 0);
        update_buttons();
        EXPECT_EQ(c.over ? State::Hover : State::Idle, state_of(button_table[0]));
        destroy_buttons();
    }
}

TEST_F(ButtonsTest, FrameSequencesAndTheFrameThatClicks)
{
    // One (over, left held) pair per frame; `click_frame` is the first frame
    // after which the click is recorded, -1 for none.
    struct Case {
        const char *name;
        std::vector<std::pair<bool, bool>> frames;
        int click_frame;
    };
    // The held frames are numbers 0 to 49, so the release that follows is frame 50, the
    // click_frame expected below.
    std::vector<std::pair<bool, bool>> long_hold(50, {true, true});
    long_hold.push_back({true, false});
    // Pressed depends on the left button being held over the button, not on where the press began.
    // In "press beside then drag on", frame 0 is Idle, frame 1 Pressed, and the release in frame 2
    // clicks. In "release off then return", frame 1 already fell back to Idle, so coming back
    // gives only Hover.
    const Case cases[] = {
        {"plain click", {{true, false}, {true, true}, {true, false}}, 2},
        {"drag off cancels", {{true, true}, {false, true}, {false, false}, {true, false}}, -1},
        {"drag back and release", {{true, true}, {false, true}, {true, true}, {true, false}}, 3},
        {"press beside then drag on", {{false, true}, {true, true}, {true, false}}, 2},
        {"release off then return", {{true, true}, {false, false}, {true, false}}, -1},
        {"long hold clicks only on release", long_hold, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        create_button(0, BX, BY, "plain", 0);
        int first_click = -1;
        for (size_t f = 0; f < c.frames.size(); f++) {
            // BX + 60 is 160, well past the last column the button takes, 120.
            point(c.frames[f].first ? BX + 5 : BX + 60, BY + 5, c.frames[f].second ? MOUSE_LEFT : 0);
            update_buttons();
            // The click stays recorded in later frames, so only the first frame that shows it is
            // kept.
            if (first_click < 0 && button_clicked(0))
                first_click = static_cast<int>(f);
        }
        EXPECT_EQ(c.click_frame, first_click);
        destroy_buttons();
    }
}

TEST_F(ButtonsTest, ClickStaysUntilTheSlotIsCreatedAgain)
{
    create_button(4, BX, BY, "plain", 0);
    point(BX + 5, BY + 5, MOUSE_LEFT);
    update_buttons();
    point(BX + 5, BY + 5, 0);
    update_buttons();
    ASSERT_TRUE(button_clicked(4));

    // Asking does not consume it, nor do later frames away from the button.
    point(0, 0, 0);
    for (int i = 0; i < 3; i++) {
        update_buttons();
        EXPECT_TRUE(button_clicked(4));
    }

    // Hidden once the slot is freed, although the flag itself stays.
    destroy_buttons();
    EXPECT_TRUE(button_table[4].clicked);
    EXPECT_FALSE(button_clicked(4));

    // Creating the slot again is what clears the flag that was still set after the button was
    // freed.
    create_button(4, BX, BY, "plain", 0);
    EXPECT_FALSE(button_clicked(4));
    EXPECT_EQ(State::Idle, state_of(button_table[4]));
}

// A slot created again, after destroy_buttons or over a live button, starts
// Idle whatever state it was in: its up picture, no click, and releasing the
// left button over it is no click.
TEST_F(ButtonsTest, CreatedAgainStartsIdleWhateverItsState)
{
    struct Case {
        const char *name;
        std::vector<int> frames;  // mouse_b per frame, the pointer over the button
        bool destroyed_first;
    };
    // The fourth row leaves the slot both clicked and pressed: frame 0 presses, frame 1 clicks and
    // hovers, frame 2 presses again. The "still live" rows skip destroy_buttons, so the slot is
    // created over a button that still holds its pictures.
    const Case cases[] = {
        {"hovered", {0}, true},
        {"pressed", {MOUSE_LEFT}, true},
        {"clicked", {MOUSE_LEFT, 0}, true},
        {"clicked and pressed again", {MOUSE_LEFT, 0, MOUSE_LEFT}, true},
        {"hovered, still live", {0}, false},
        {"pressed, still live", {MOUSE_LEFT}, false},
        {"clicked, still live", {MOUSE_LEFT, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        create_button(6, BX, BY, "plain", 0);
        for (int buttons : c.frames) {
            point(BX + 5, BY + 5, buttons);
            update_buttons();
        }
        if (c.destroyed_first)
            destroy_buttons();
        create_button(6, BX, BY, "plain", 0);
        EXPECT_FALSE(button_clicked(6));
        // Cleared so that the pixel read below can come only from this draw, which runs before any
        // update of the new button.
        clear_bitmap(back_buffer);
        draw_buttons();
        EXPECT_EQ(up_, getpixel(back_buffer, BX + 5, BY + 5)) << "before its first update";
        // A `pressed` flag left from the earlier button would turn this frame into a click:
        // Pressed, over, left button up.
        point(BX + 5, BY + 5, 0);
        update_buttons();
        EXPECT_FALSE(button_clicked(6)) << "after a release it never saw pressed";
        destroy_buttons();
    }
}

TEST_F(ButtonsTest, LowerSlotTakesThePointerHigherIsDrawnOnTop)
{
    int other = makecol(250, 250, 0);
    write_image_set("other", SET_WIDTH, SET_HEIGHT, {other, other, other});
    // Slot 5 is created before slot 2, so the result shows that the slot number decides, not the
    // order of creation. Its three pictures share one colour, which makes it recognisable whatever
    // its state.
    create_button(5, BX, BY, "other", 0);
    create_button(2, BX, BY, "plain", 0);

    point(BX + 5, BY + 5, MOUSE_LEFT);
    update_buttons();
    EXPECT_EQ(State::Pressed, state_of(button_table[2]));
    EXPECT_EQ(State::Idle, state_of(button_table[5]));
    clear_bitmap(back_buffer);
    draw_buttons();
    // Slot 2 has the press, yet slot 5 covers it on screen.
    EXPECT_EQ(other, getpixel(back_buffer, BX + 5, BY + 5));

    point(BX + 5, BY + 5, 0);
    update_buttons();
    EXPECT_TRUE(button_clicked(2));
    EXPECT_FALSE(button_clicked(5));
    EXPECT_EQ(State::Hover, state_of(button_table[2]));
    EXPECT_EQ(State::Idle, state_of(button_table[5]));

    // The pointer only on the part of slot 5 that slot 2 does not cover.
    button_table[5].x = BX + 100;
    // Slot 5 now takes x from 200 to 220 and slot 2 ends at 120, so 205 is over slot 5 alone. The
    // move is made in the table itself, and the next update must go by the new place.
    point(BX + 105, BY + 5, 0);
    update_buttons();
    EXPECT_EQ(State::Idle, state_of(button_table[2]));
    EXPECT_EQ(State::Hover, state_of(button_table[5]));
}

TEST_F(ButtonsTest, DrawPicksThePictureOfTheState)
{
    struct Case {
        const char *name;
        int buttons;  // mouse_b with the pointer over the button
        bool over;
        int picture;
    };
    const Case cases[] = {
        {"idle", 0, false, up_},
        {"hover", 0, true, hover_},
        {"pressed", MOUSE_LEFT, true, down_},
    };
    // A colour that none of the pictures has, so a pixel nobody drew on can be told from a drawn
    // one.
    int backdrop = makecol(90, 90, 90);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        create_button(1, BX, BY, "plain", 0);
        point(c.over ? BX + 5 : 0, BY + 5, c.buttons);
        update_buttons();
        clear_to_color(back_buffer, backdrop);
        draw_buttons();
        EXPECT_EQ(c.picture, getpixel(back_buffer, BX + 5, BY + 5));
        // The far corner shows that the whole picture was drawn and not just a part of it.
        EXPECT_EQ(c.picture, getpixel(back_buffer, BX + SET_WIDTH - 1, BY + SET_HEIGHT - 1));
        // Magenta is see-through; nothing is drawn past the picture.
        EXPECT_EQ(backdrop, getpixel(back_buffer, BX, BY));
        // This column still belongs to the hit area, but no picture reaches it.
        EXPECT_EQ(backdrop, getpixel(back_buffer, BX + SET_WIDTH, BY + 5));
        destroy_buttons();
    }
    // Inactive slots are not drawn.
    clear_to_color(back_buffer, backdrop);
    draw_buttons();
    EXPECT_EQ(backdrop, getpixel(back_buffer, BX + 5, BY + 5));
}

TEST_F(ButtonsTest, DestroyFreesEverySlot)
{
    destroy_buttons();  // an empty table is fine
    // Includes the first and the last slot and leaves gaps between, so a loop that stops early or
    // at the first free slot is noticed.
    const int slots[] = {0, 7, 50, MAX_BUTTONS - 1};
    for (int slot : slots)
        create_button(slot, BX, BY, "plain", 0);
    destroy_buttons();
    for (int slot = 0; slot < MAX_BUTTONS; slot++) {
        SCOPED_TRACE(slot);
        const Button &b = button_table[slot];
        EXPECT_FALSE(b.active);
        EXPECT_EQ(nullptr, b.up_image);
        EXPECT_EQ(nullptr, b.hover_image);
        EXPECT_EQ(nullptr, b.down_image);
    }
    destroy_buttons();  // twice frees nothing twice
}

TEST_F(ButtonsTest, CheckImageSetReadsThePicturesAndKeepsNone)
{
    // An unreadable picture would be fatal here, so returning at all shows the set could be read.
    check_image_set("plain");
    for (const Button &b : button_table) {
        EXPECT_FALSE(b.active);
        EXPECT_EQ(nullptr, b.up_image);
        EXPECT_EQ(nullptr, b.hover_image);
        EXPECT_EQ(nullptr, b.down_image);
    }
}

// Placing a button and checking its set read the pictures alike.
TEST_F(ButtonsTest, MissingOrBrokenPictureIsFatalAndNamesTheFile)
{
    struct Reader {
        const char *name;
        // A plain function pointer, so the lambdas assigned to it can capture nothing and get the
        // set's name as their argument.
        void (*read)(const char *set);
    };
    const Reader readers[] = {
        {"create_button", [](const char *set) { create_button(0, BX, BY, set, 0); }},
        {"check_image_set", [](const char *set) { check_image_set(set); }},
    };
    const char *suffixes[] = {"_u.png", "_d.png", "_h.png"};
    for (const Reader &reader : readers)
        for (const char *suffix : suffixes) {
            SCOPED_TRACE(std::string(reader.name) + " " + suffix);
            // Both sets are written whole again in each round, because the round before removed
            // one picture and spoiled another. That leaves exactly one bad picture per set, the
            // one whose name the error must give.
            write_image_set("gone", SET_WIDTH, SET_HEIGHT, {up_, hover_, down_});
            write_image_set("broken", SET_WIDTH, SET_HEIGHT, {up_, hover_, down_});
            std::remove(button_path("gone", suffix).c_str());
            // Opening with "wb" empties the good picture first, so the file exists but holds only
            // this text. That is a different failure from the missing file in "gone".
            FILE *f = std::fopen(button_path("broken", suffix).c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fputs("not a picture", f);
            std::fclose(f);

            expect_fatal([&] { reader.read("gone"); }, EXIT_IMAGE_UNREADABLE,
                         "system/images/buttons/gone" + std::string(suffix));
            expect_fatal([&] { reader.read("broken"); }, EXIT_IMAGE_UNREADABLE,
                         "system/images/buttons/broken" + std::string(suffix));
        }
}

}  // namespace
