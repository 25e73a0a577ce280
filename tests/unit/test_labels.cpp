// Text labels: reveal timing frame by frame, placement, slot order, clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/labels.h"
#include "process_state.h"
#include "text_fixtures.h"

using namespace text_fixtures;

namespace {

// Font 1: dotted 8 x 8 glyphs, all 8 wide, so every drawn character shows as
// one dot on back_buffer.
class LabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SheetBuilder sheet(8, 8);
        sheet.dot_every_glyph();
        sheet.load_into(1, dir);
    }
    // Labels and fonts live in global tables, so without this reset a slot set in one test would
    // still be drawn in the next.
    void TearDown() override { process_state::reset(); }
    // Runs one frame of labels on a cleared buffer and returns what was drawn.
    std::string frame()
    {
        // Dots from the frame before would otherwise be read back as part of this one.
        clear_bitmap(back_buffer);
        draw_labels();
        return drawn_glyphs();
    }
    ScratchDir dir;
};

// Relies on drawn_glyphs() writing one '@' per glyph, as in "H@10,20 i@18,20", which counts as 2.
// A label text must not itself contain '@' here.
size_t count_glyphs(const std::string &drawn)
{
    return drawn.empty() ? 0 : std::count(drawn.begin(), drawn.end(), '@');
}

TEST_F(LabelTest, RevealTiming)
{
    struct Case {
        // Above 0 it is characters added per frame, capped at the text's length; 0 shows
        // everything at once. Below 0 each count is held for 1 - reveal_step frames, so -2 gives
        // 1, 1, 1, 2, 2, 2.
        int reveal_step;
        std::string text;
        std::vector<uint32_t> shown;  // after frames 1, 2, 3, ...
    };
    const std::vector<Case> cases = {
        {0, "Hello", {5, 5, 5}},
        {1, "Hello", {1, 2, 3, 4, 5, 5, 5}},
        {2, "Hello", {2, 4, 5, 5}},
        {3, "Hello", {3, 5, 5}},
        {-1, "Hello", {1, 1, 2, 2, 3, 3, 4}},
        {-2, "Hello", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5}},
        {1, "", {0, 0}},
    };
    // Each case reuses slot 0, so it also needs set_label() to restart the count left by the case
    // before.
    for (const Case &c : cases) {
        set_label(0, 10, 20, c.text, 1, -1, 0, c.reveal_step);
        if (c.reveal_step == 0) {
            EXPECT_EQ(label_table[0].shown, c.text.size()) << "whole text from set_label on";
        }
        for (size_t f = 0; f < c.shown.size(); f++) {
            std::string drawn = frame();
            EXPECT_EQ(label_table[0].shown, c.shown[f]) << "step " << c.reveal_step << " frame " << f + 1;
            EXPECT_EQ(count_glyphs(drawn), c.shown[f]) << "step " << c.reveal_step << " frame " << f + 1;
        }
    }
}

TEST_F(LabelTest, SettingAgainRestartsTheReveal)
{
    set_label(4, 10, 20, "Hello", 1, -1, 0, 1);
    frame();
    frame();
    set_label(4, 10, 20, "World", 1, -1, 0, 1);
    EXPECT_EQ(frame(), "W@10,20");
    set_label(4, 10, 20, "Hi", 1, -1, 0, 0);
    EXPECT_EQ(frame(), "H@10,20 i@18,20");
}

TEST_F(LabelTest, PlacementByAlignment)
{
    struct Case {
        const char *what;
        int x, y;
        std::string text;
        int wrap_x, alignment;
        const char *expected;
    };
    // Glyphs are 8 wide, so centred "Hi" starts at 100 - 16 / 2 = 92 and "ab cd" at 100 - 40 / 2 =
    // 80. In the wrap case "cd" would span 54 to 70, past 60, so it moves down one 8-pixel row and
    // the space before it is not drawn.
    const std::vector<Case> cases = {
        {"left edge", 30, 40, "Hi", -1, 0, "H@30,40 i@38,40"},
        {"left edge with wrap", 30, 40, "ab cd", 60, 0, "a@30,40 b@38,40 c@30,48 d@38,48"},
        {"centred", 100, 40, "Hi", -1, 1, "H@92,40 i@100,40"},
        {"centred ignores wrap_x", 100, 40, "ab cd", 60, 1, "a@80,40 b@88,40 _@96,40 c@104,40 d@112,40"},
        {"alignment 2 not drawn", 30, 40, "Hi", -1, 2, ""},
        {"alignment -1 not drawn", 30, 40, "Hi", -1, -1, ""},
    };
    for (const Case &c : cases) {
        set_label(9, c.x, c.y, c.text, 1, c.wrap_x, c.alignment, 0);
        EXPECT_EQ(frame(), c.expected) << c.what;
    }
}

TEST_F(LabelTest, UndrawnAlignmentStillAdvances)
{
    set_label(0, 30, 40, "Hi", 1, -1, 2, 1);
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(label_table[0].shown, 1u);
    frame();
    EXPECT_EQ(label_table[0].shown, 2u);
}

// Both glyph dots land on one pixel, so the one left is the later slot's.
TEST_F(LabelTest, HigherSlotDrawnOver)
{
    set_label(3, 50, 60, "A", 1, -1, 0, 0);
    set_label(7, 50, 60, "B", 1, -1, 0, 0);
    EXPECT_EQ(frame(), "B@50,60");
    // Swapping the letters shows that the slot decides which one stays, not the glyph.
    set_label(3, 50, 60, "B", 1, -1, 0, 0);
    set_label(7, 50, 60, "A", 1, -1, 0, 0);
    EXPECT_EQ(frame(), "A@50,60");
}

TEST_F(LabelTest, ClearingHidesUntilSetAgain)
{
    set_label(0, 10, 20, "Old", 1, -1, 0, 0);
    set_label(1, 10, 40, "Two", 1, -1, 0, 0);
    clear_labels();
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(label_table[0].text, "Old") << "clearing keeps the text";
    // Only slot 0 comes back; "Two" in slot 1 stays hidden although nothing overwrote it.
    set_label(0, 10, 20, "N", 1, -1, 0, 0);
    EXPECT_EQ(frame(), "N@10,20");
}

// Slots run 0 to 99.
TEST_F(LabelTest, SlotsOutsideTheTableAreIgnored)
{
    set_label(-1, 10, 20, "A", 1, -1, 0, 0);
    set_label(100, 10, 30, "B", 1, -1, 0, 0);
    set_label(99, 10, 40, "C", 1, -1, 0, 0);
    set_label(0, 10, 50, "D", 1, -1, 0, 0);
    // The list follows screen position, not drawing order: slot 99 comes first because its y is
    // smaller.
    EXPECT_EQ(frame(), "C@10,40 D@10,50");
}

}  // namespace
