// Font sheet loading: widths from the blue markers, colour keys, fatal
// errors, and text_width.
#include <gtest/gtest.h>

#include <vector>

#include "expect_fatal.h"
#include "files.h"
#include "platform/fatal.h"
#include "process_state.h"
#include "text/fonts.h"
#include "text/text_draw.h"
#include "text_fixtures.h"

using namespace text_fixtures;
using test_files::write_file;
using fatal_test::expect_fatal;

namespace {

// Fixture for tests that load sheets into the global font_table and draw on the shared
// back_buffer. Both outlive a single test, so the buffer is blanked before each test and process
// state is reset after it. SlotsOutsideTheTableAreIgnored depends on that reset, since it expects
// every slot to be null although other tests fill slots 0 to 3.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override { clear_bitmap(back_buffer); }
    void TearDown() override { process_state::reset(); }
    ScratchDir dir;
};

// One glyph's markers and the width they must give; with no offsets the width falls back to the
// full cell.
struct WidthCase {
    const char *what;
    int glyph;
    std::vector<int> blue_offsets;  // pure blue pixels in the marker span
    int expected;
};

TEST_F(FontTest, WidthsComeFromTheLeftmostBlueMarker)
{
    const std::vector<WidthCase> cases = {
        {"no marker: full cell", 'A', {}, 8},
        {"one marker", 'B', {3}, 3},
        {"several markers: leftmost", 'C', {5, 2, 6}, 2},
        {"marker at 0: zero width", 'D', {0}, 0},
        {"last offset", 'E', {7}, 7},
        {"glyph 0, first cell", 0, {4}, 4},
        {"glyph 255, last cell", 255, {6}, 6},
        {"glyph 169 above 127", 169, {5}, 5},
    };
    // One sheet carries every case, so a scan that ran past its own cell would pick up a marker of
    // the next glyph: 'A' has none, while 'B' has one at 3.
    SheetBuilder sheet(8, 8);
    for (const WidthCase &c : cases)
        for (int offset : c.blue_offsets)
            sheet.mark(c.glyph, offset);
    // If this shade counted as a marker, 'F' would come out 1 wide instead of 8.
    sheet.mark('F', 1, makecol(0, 0, 254));
    // Blue inside a cell is ink, not a marker: full row and column of 'G'.
    for (int i = 0; i < 8; i++) {
        // The ink covers offset 0, so a scan that read the cell's top row instead of the marker
        // span would give 'G' width 0.
        sheet.ink('G', i, 0, makecol(0, 0, 255));
        sheet.ink('G', 0, i, makecol(0, 0, 255));
    }
    sheet.load_into(1, dir);

    for (const WidthCase &c : cases)
        EXPECT_EQ(font_table[1].widths[c.glyph], c.expected) << c.what;
    EXPECT_EQ(font_table[1].widths['F'], 8) << "near blue is not a marker";
    EXPECT_EQ(font_table[1].widths['G'], 8) << "blue inside the cell";
    EXPECT_EQ(font_table[1].cell_width, 8);
    EXPECT_EQ(font_table[1].cell_height, 8);
}

TEST_F(FontTest, LargeCellsAndShortSheets)
{
    // Markers at 9 and 15 lie beyond an 8-pixel cell, so they are found only if the scan covers
    // the cell width passed to the load.
    SheetBuilder large(16, 16);
    large.mark('x', 9);
    large.mark(200, 15);
    large.load_into(2, dir);
    EXPECT_EQ(font_table[2].widths['x'], 9);
    EXPECT_EQ(font_table[2].widths[200], 15);
    EXPECT_EQ(font_table[2].widths['y'], 16);

    // Only grid rows 0 to 3 fit: their markers count, the rest read -1.
    SheetBuilder short_sheet(8, 8, 17 * 8, 8 + 4 * 9);
    // The height of 44 is 8 pixels on top plus four rows of 9. Glyphs past those rows read -1,
    // which is not blue, and so get the full width of 8.
    for (int g = 0; g < 4 * SHEET_GRID; g++)
        short_sheet.mark(g, 1);
    short_sheet.load_into(3, dir);
    for (int g = 0; g < GLYPH_COUNT; g++)
        ASSERT_EQ(font_table[3].widths[g], g < 4 * SHEET_GRID ? 1 : 8) << "glyph " << g;
}

// Magenta and light magenta are left out when a glyph is drawn; a colour one
// step off light magenta is ink, and so is blue inside the cell. Exactly the
// cell is copied: nothing of the marker row or the neighbours.
TEST_F(FontTest, ColourKeysAfterLoading)
{
    const int background = makecol(10, 20, 30);
    struct InkCase {
        int dx, dy;
        int colour;
        bool drawn;
    };
    const std::vector<InkCase> inks = {
        {0, 0, makecol(255, 0, 255), false},   {1, 0, makecol(255, 128, 255), false},
        {2, 0, makecol(255, 127, 255), true},  {3, 0, makecol(0, 0, 255), true},
        {7, 7, makecol(1, 2, 3), true},        {0, 7, makecol(255, 128, 255), false},
    };
    SheetBuilder sheet(8, 8);
    for (const InkCase &ink : inks)
        sheet.ink('M', ink.dx, ink.dy, ink.colour);
    // A width of 4 must not clip the drawing: the ink at (7, 7) is still expected on the buffer.
    sheet.mark('M', 4);
    sheet.ink('L', 0, 0, makecol(9, 9, 9));  // left neighbour
    sheet.ink('N', 0, 0, makecol(9, 9, 9));  // right neighbour
    sheet.load_into(1, dir);

    // Read from the loaded sheet before anything is drawn, so the replacement has to happen during
    // loading.
    EXPECT_EQ(getpixel(font_table[1].sheet, sheet.cell_x('M') + 1, sheet.cell_y('M')), makecol(255, 0, 255))
        << "light magenta turned into magenta";

    clear_to_color(back_buffer, background);
    draw_text(1, 100, 50, "M", -1, -1);
    for (const InkCase &ink : inks)
        EXPECT_EQ(getpixel(back_buffer, 100 + ink.dx, 50 + ink.dy), ink.drawn ? ink.colour : background)
            << "ink at " << ink.dx << "," << ink.dy;
    // The window reaches 10 pixels left of and above the cell at (100, 50). A copy one column too
    // wide would show N's ink at x = 108, and one row too high the blue marker at (104, 49). Only
    // the three inks marked as drawn may differ from the background.
    int changed = 0;
    for (int y = 40; y < 70; y++)
        for (int x = 90; x < 120; x++)
            changed += getpixel(back_buffer, x, y) != background;
    EXPECT_EQ(changed, 3);
}

TEST_F(FontTest, TextWidthSumsUnsignedBytes)
{
    SheetBuilder sheet(8, 8);
    sheet.mark('a', 5);
    sheet.mark('/', 3);
    sheet.mark('n', 6);
    sheet.mark('b', 7);
    sheet.mark(169, 2);
    sheet.load_into(1, dir);
    sheet.load_into(0, dir);

    struct Case {
        int slot;
        std::string text;
        int expected;
    };
    // Byte 0xA9 is glyph 169; taken as a signed char it would index the widths at -87. Around it,
    // "a\xA9" "a" gives 5 + 2 + 5 = 12, and the literal is split because the hex escape would
    // otherwise swallow the second 'a'. Unmarked 'z' counts 8 each time.
    const std::vector<Case> cases = {
        {1, "", 0},
        {1, "a/nb", 5 + 3 + 6 + 7},  // codes are not interpreted
        {1, "\xA9", 2},
        {1, "a\xA9" "a", 12},
        {1, "zz", 16},
        {0, "a/nb", 5 + 3 + 6 + 7},  // slot 0 is a slot like any other
        {9, "abc", 0},  // empty slot
        {-1, "abc", 0},
        {10, "abc", 0},  // slots run 0 to 9
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_width(c.slot, c.text), c.expected) << "slot " << c.slot << " \"" << c.text << "\"";
}

TEST_F(FontTest, LoadingAgainReplacesTheSlot)
{
    SheetBuilder first(8, 8);
    first.mark('a', 2);
    first.load_into(1, dir);
    // The second sheet has no markers, so a width of 2 for 'a' afterwards would be left over from
    // the first.
    SheetBuilder second(16, 16);
    second.load_into(1, dir);
    EXPECT_EQ(font_table[1].widths['a'], 16);
    EXPECT_EQ(font_table[1].cell_width, 16);
    EXPECT_EQ(font_table[1].sheet->w, 17 * 16);
}

TEST_F(FontTest, SlotsOutsideTheTableAreIgnored)
{
    SheetBuilder sheet(8, 8);
    sheet.load_into(-1, dir);
    sheet.load_into(10, dir);
    for (const FontSheet &font : font_table)
        EXPECT_EQ(font.sheet, nullptr);
}

TEST_F(FontTest, UnreadableSheetIsFatal)
{
    // The dots of the file name are escaped because the expected message is a pattern; the leading
    // .* stands for the scratch directory.
    expect_fatal([&] { load_font(1, dir.file("missing.bmp"), 8, 8); }, EXIT_IMAGE_UNREADABLE,
                 "Cannot load the font sheet .*/missing\\.bmp\\.  Check and make sure that it is present and is a "
                 "BMP image\\.");
    // A file that exists but holds no picture must end with the same status as a missing one.
    write_file(dir.file("notes.bmp"), "this is not an image\n");
    expect_fatal([&] { load_font(1, dir.file("notes.bmp"), 8, 8); }, EXIT_IMAGE_UNREADABLE, "font sheet .*notes\\.bmp");
}

}  // namespace
