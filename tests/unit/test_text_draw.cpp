// Text drawing: where each glyph lands for codes, counts, word wrap and
// centring, read back from back_buffer with dotted fixture fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_state.h"
#include "text/fonts.h"
#include "text/text_draw.h"
#include "text_fixtures.h"

using namespace text_fixtures;

namespace {

// Font 1: 8 x 8 cells, every glyph 8 wide except the space (4) and 'z' (0),
// which also has a second dot of its own at (3, 3) of its cell.
// Font 2: 16 x 16 cells, every glyph 16 wide except the space (8) and 'C' (3).
class TextDrawTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and runs this first, so each test starts with
    // fonts 1 and 2 loaded and a cleared back_buffer.
    void SetUp() override
    {
        SheetBuilder small(8, 8);
        small.dot_every_glyph();
        small.mark(' ', 4);
        small.mark('z', 0);
        // The glyph after 'z' starts at the same pen position and covers its first dot. In "azb"
        // the 'b' lands on (18,20), and only this second dot, at 18 + 3 and 20 + 3, still proves
        // that 'z' was drawn.
        small.ink('z', 3, 3, dot_colour('z'));
        small.load_into(1, dir);
        SheetBuilder large(16, 16);
        large.dot_every_glyph();
        large.mark(' ', 8);
        // An odd width makes the total for "ABC" odd, so the centring test also pins down how half
        // a pixel is rounded.
        large.mark('C', 3);
        large.load_into(2, dir);
        clear_bitmap(back_buffer);
    }
    void TearDown() override { process_state::reset(); }
    // Holds the sheets that the builders load. As a member it outlives TearDown(), so the reset
    // runs while the folder still exists.
    ScratchDir dir;
};

// The text is a std::string so that a case can hold a NUL byte. A wrap_x of -1 or 0 turns wrapping
// off, and a count of -1 draws the whole text.
struct DrawCase {
    const char *what;
    std::string text;
    int wrap_x;
    int count;
    const char *expected;  // drawn_glyphs() after draw_text(1, 10, 20, ...)
};

// Runs each case in font 1 with the pen starting at (10,20). A mismatch does not stop the loop, so
// one run reports all the cases that fail.
void check_cases(const std::vector<DrawCase> &cases)
{
    for (const DrawCase &c : cases) {
        // drawn_glyphs() reads the whole buffer, so glyphs left by the previous case would show up
        // in this one's result.
        clear_bitmap(back_buffer);
        draw_text(1, 10, 20, c.text, c.wrap_x, c.count);
        EXPECT_EQ(drawn_glyphs(), c.expected) << c.what << ": \"" << c.text << "\"";
    }
}

TEST_F(TextDrawTest, GlyphsCountsAndCodes)
{
    // /n and /p also swallow the character after them, whatever it is, while /w takes only its own
    // two. Codes in a row combine only in the order /w, /n, /p, each once: "a/n /p b" goes down 8
    // + 12 to y 40, but a second /n is drawn as text. The count is in characters of the text,
    // codes included: in "ab/n cd" with count 3 the code starts at index 2, so it runs whole and
    // the 'c' after it is drawn too.
    check_cases({
        {"whole text", "Hello", -1, -1, "H@10,20 e@18,20 l@26,20 l@34,20 o@42,20"},
        {"space advances by its width", "a b", -1, -1, "a@10,20 _@18,20 b@22,20"},
        {"count 3", "Hello", -1, 3, "H@10,20 e@18,20 l@26,20"},
        {"count 0", "Hello", -1, 0, ""},
        {"count past the end", "Hi", -1, 10, "H@10,20 i@18,20"},
        {"empty text", "", -1, -1, ""},
        {"lone slash", "/", -1, -1, "/@10,20"},
        {"slash before another letter", "/x", -1, -1, "/@10,20 x@18,20"},
        {"/w does nothing", "a/wb", -1, -1, "a@10,20 b@18,20"},
        {"/n swallows the t", "one/ntwo", -1, -1, "o@10,20 n@18,20 e@26,20 w@10,28 o@18,28"},
        {"/n with separator", "a/n b", -1, -1, "a@10,20 b@10,28"},
        {"/p is a line and a half", "a/p b", -1, -1, "a@10,20 b@10,32"},
        {"second /n right after is drawn", "a/n /nb", -1, -1, "a@10,20 /@10,28 n@18,28 b@26,28"},
        {"/w then /n combine", "a/w/n b", -1, -1, "a@10,20 b@10,28"},
        {"/w then /p combine", "a/w/p b", -1, -1, "a@10,20 b@10,32"},
        {"/n then /p combine", "a/n /p b", -1, -1, "a@10,20 b@10,40"},
        {"letter after /w ends the codes", "a/wxn", -1, -1, "a@10,20 x@18,20 n@26,20"},
        {"letter after /n ends the codes", "a/n xpy", -1, -1, "a@10,20 x@10,28 p@18,28 y@26,28"},
        {"/w after /n is drawn", "a/n /wb", -1, -1, "a@10,20 /@10,28 w@18,28 b@26,28"},
        {"/n after /p is drawn", "a/p /nb", -1, -1, "a@10,20 /@10,32 n@18,32 b@26,32"},
        {"ends with /w", "ab/w", -1, -1, "a@10,20 b@18,20"},
        {"ends with /n and separator", "ab/n ", -1, -1, "a@10,20 b@18,20"},
        {"ends with /p and separator", "ab/p ", -1, -1, "a@10,20 b@18,20"},
        {"ends with a cut-off /n", "ab/n", -1, -1, "a@10,20 b@18,20"},
        {"ends with a cut-off /p", "ab/p", -1, -1, "a@10,20 b@18,20"},
        {"ends with a lone slash", "ab/", -1, -1, "a@10,20 b@18,20 /@26,20"},
        {"only a code", "/w", -1, -1, ""},
        {"count stops before the code", "ab/n cd", -1, 2, "a@10,20 b@18,20"},
        {"code within the count runs whole", "ab/n cd", -1, 3, "a@10,20 b@18,20 c@10,28"},
        {"count past a cut-off code", "a/n", -1, 7, "a@10,20"},
        {"byte 169", "\xA9", -1, -1, "#169@10,20"},
        {"byte 169 after a code", "a/n \xA9/w\xFF", -1, -1, "a@10,20 #169@10,28 #255@18,28"},
        {"glyph 0 is drawn", std::string("a\0b", 3), -1, -1, "a@10,20 #0@18,20 b@26,20"},
        {"zero width: drawn, and the next glyph over it", "azb", -1, -1, "a@10,20 b@18,20 z@21,23"},
        {"zero width last", "az", -1, -1, "a@10,20 z@18,20 z@21,23"},
    });
}

// Pen before the space of "ab cd" is 26; "cd" is 16 wide.
TEST_F(TextDrawTest, WordWrap)
{
    // A break comes when the pen before the space plus the width of the next word exceeds wrap_x;
    // the space's own 4 pixels are not in the sum. For "ab cd" that is 26 + 16 = 42, which stays
    // at 42 and moves at 41. Code characters count 8 pixels each, so "c/n" measures 24 and 26 + 24
    // = 50 fits at 50 but not at 49. A word too long for a line is never split.
    check_cases({
        {"right edge exactly on wrap_x stays", "ab cd", 42, -1, "a@10,20 b@18,20 _@26,20 c@30,20 d@38,20"},
        {"one pixel over moves", "ab cd", 41, -1, "a@10,20 b@18,20 c@10,28 d@18,28"},
        {"wrap 0 is off", "ab cd", 0, -1, "a@10,20 b@18,20 _@26,20 c@30,20 d@38,20"},
        {"first word never moves", "abcdef gh", 20, -1,
         "a@10,20 b@18,20 c@26,20 d@34,20 e@42,20 f@50,20 g@10,28 h@18,28"},
        {"only the last space of a run is dropped", "ab   cd", 41, -1,
         "a@10,20 b@18,20 _@26,20 _@30,20 c@10,28 d@18,28"},
        {"pen already past: no space drawn", "abcd   ef", 30, -1,
         "a@10,20 b@18,20 c@26,20 d@34,20 e@10,28 f@18,28"},
        {"trailing spaces past wrap_x", "abcd  ", 30, -1, "a@10,20 b@18,20 c@26,20 d@34,20"},
        {"look-ahead sees past the count", "ab cdefgh", 50, 3, "a@10,20 b@18,20 c@10,28"},
        {"partly revealed word judged whole", "ab cd", 41, 4, "a@10,20 b@18,20 c@10,28"},
        {"code characters count in the word", "ab c/n de", 49, -1, "a@10,20 b@18,20 c@10,28 d@10,36 e@18,36"},
        {"code characters count: fits", "ab c/n de", 50, -1,
         "a@10,20 b@18,20 _@26,20 c@30,20 d@10,28 e@18,28"},
        {"word runs to the end of the whole text", "ab cdefgh", 50, -1,
         "a@10,20 b@18,20 c@10,28 d@18,28 e@26,28 f@34,28 g@42,28 h@50,28"},
        {"a code after the break", "ab /n cd", 20, -1, "a@10,20 b@18,20 c@10,36 d@18,36"},
        {"byte 169 after the break", "ab \xA9", 20, -1, "a@10,20 b@18,20 #169@10,28"},
    });
}

// Line steps follow the font's cell height: 16 for /n and 24 for /p here, against 8 and 12 in font
// 1. Both return the pen to the x the text started at.
TEST_F(TextDrawTest, BreaksInTheLargeFont)
{
    const std::vector<std::pair<std::string, const char *>> cases = {
        {"a/p b", "a@50,100 b@50,124"},
        {"a/n b", "a@50,100 b@50,116"},
    };
    for (const auto &[text, expected] : cases) {
        clear_bitmap(back_buffer);
        draw_text(2, 50, 100, text, -1, -1);
        EXPECT_EQ(drawn_glyphs(), expected) << text;
    }
}

// "ABC" in font 2 is 16 + 16 + 3 = 35 wide: centred on 320 it starts at 303.
TEST_F(TextDrawTest, Centred)
{
    struct Case {
        std::string text;
        int count;
        const char *expected;
    };
    // The start is 320 less half the width, rounded down: 35 / 2 gives 17, hence 303. "AB/n C"
    // measures 4 x 16 + 8 + 3 = 75, half is 37, hence 283. The line after the break starts at that
    // same x and is not centred by itself.
    const std::vector<Case> cases = {
        {"ABC", -1, "A@303,100 B@319,100 C@335,100"},
        {"ABC", 1, "A@303,100"},  // a reveal does not move the text
        {"AB/n C", -1, "A@283,100 B@299,100 C@283,116"},  // codes measured as glyphs: 75 / 2
        {"", -1, ""},
    };
    for (const Case &c : cases) {
        clear_bitmap(back_buffer);
        draw_text_centered(2, 320, 100, c.text, c.count);
        EXPECT_EQ(drawn_glyphs(), c.expected) << c.text << " count " << c.count;
    }
}

// Slot 0 is a slot like the others, though the program loads only 1 and 2.
TEST_F(TextDrawTest, SlotZeroDrawsLikeAnyOther)
{
    SheetBuilder sheet(8, 8);
    sheet.dot_every_glyph();
    sheet.load_into(0, dir);
    // Both calls draw into the buffer SetUp() cleared, at different heights, so one read-back
    // checks them together. "Hi" is 16 wide, which puts the centred copy at 320 - 8 = 312.
    draw_text(0, 10, 20, "Hi", -1, -1);
    draw_text_centered(0, 320, 100, "Hi", -1);
    EXPECT_EQ(drawn_glyphs(), "H@10,20 i@18,20 H@312,100 i@320,100");
}

// The test before this one loads slot 0, so this one relies on the slot being empty again when
// both run in one process.
TEST_F(TextDrawTest, EmptyOrUnknownFontDrawsNothing)
{
    for (int slot : {0, 5, -1, 10}) {
        clear_bitmap(back_buffer);
        // A wrap_x of 100 switches wrapping on, so a slot without a font is tried with it as well
        // as with centring.
        draw_text(slot, 10, 20, "Hello", 100, -1);
        draw_text_centered(slot, 320, 20, "Hello", -1);
        EXPECT_EQ(drawn_glyphs(), "") << "slot " << slot;
    }
}

TEST_F(TextDrawTest, GlyphsOffTheBufferAreClipped)
{
    draw_text(1, -4, 476, "ab", -1, -1);
    // The pen keeps moving while nothing is visible: from y -20, /n adds 8 and /p adds 12, which
    // brings 'g' to y 0. The 'h' beside it, at x 644, is past the right edge.
    draw_text(1, 636, -20, "cd/n ef/p gh", -1, -1);
    // 'g' comes first although it was drawn last, because the list goes by position, from the top
    // row down. The 'a' is missing since its dot, at x -4, is cut off.
    EXPECT_EQ(drawn_glyphs(), "g@636,0 b@4,476");
}

}  // namespace
