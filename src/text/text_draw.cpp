// Glyph-by-glyph text drawing with inline codes, word wrap and a reveal count.
#include "text/text_draw.h"

#include <allegro.h>

#include <cstddef>

#include "app/shared.h"  // back_buffer
#include "text/fonts.h"  // font_table, text_width

namespace {

constexpr int SPACE = ' ';
constexpr int CODE_START = '/';
constexpr int CODE_NOTHING = 'w';    // "/w": no effect
constexpr int CODE_LINE = 'n';       // "/n": line break
constexpr int CODE_PARAGRAPH = 'p';  // "/p": line and a half
constexpr size_t NOTHING_CODE_LENGTH = 2;
// "/n" and "/p" also swallow the one character after them, their separator.
constexpr size_t BREAK_CODE_LENGTH = 3;
// Returned by byte_at past the end: matches no character.
constexpr int NO_CHARACTER = -1;

// Where drawing stands inside one draw_text call.
struct Pen {
    const FontSheet &font;    // the slot being drawn with
    const std::string &text;  // the whole text, also for the look-ahead
    int line_start;           // x that every line break returns to
    int x;                    // top-left corner of the next glyph cell
    int y;
    size_t i;                 // position of the character in hand
    int c;                    // character in hand, 0..255
};

// The byte at `i` as 0..255; NO_CHARACTER at or past the end, so a test
// there fails instead of reading beyond the text.
int byte_at(const std::string &text, size_t i)
{
    return i < text.size() ? static_cast<unsigned char>(text[i]) : NO_CHARACTER;
}

void break_line(Pen &pen, int advance)
{
    pen.y += advance;
    pen.x = pen.line_start;
}

// Width of the word from `from` up to the next space or the end of the whole
// text, code characters counted as glyphs.
int32_t word_width(const Pen &pen, size_t from)
{
    int32_t width = 0;
    for (size_t j = from; j < pen.text.size() && pen.text[j] != SPACE; j++)
        width += pen.font.widths[static_cast<unsigned char>(pen.text[j])];
    return width;
}

// At a space: when the next word would pass wrap_x, the run of spaces is
// dropped and the word starts a new line. False when the text ends there.
bool wrap_at_space(Pen &pen, int wrap_x)
{
    if (pen.c != SPACE || wrap_x <= 0)
        return true;
    // Measured from the pen before the space, without the space's own width.
    if (pen.x + word_width(pen, pen.i + 1) <= wrap_x)
        return true;
    while (pen.i < pen.text.size() && pen.text[pen.i] == SPACE)
        pen.i++;
    break_line(pen, pen.font.cell_height);
    if (pen.i >= pen.text.size())
        return false;
    pen.c = byte_at(pen.text, pen.i);
    return true;
}

// One inline code: its letter after the '/', and how far it moves the pen.
struct InlineCode {
    int letter;
    size_t length;   // characters it takes, its own and what it swallows
    int lines;       // whole lines down; 0 leaves the pen where it is
    int half_lines;  // half lines down besides (of the cell height, rounded down)
};

// The chain in the order it is tried; each code acts at most once a pass.
constexpr InlineCode INLINE_CODES[] = {
    {CODE_NOTHING, NOTHING_CODE_LENGTH, 0, 0},
    {CODE_LINE, BREAK_CODE_LENGTH, 1, 0},
    {CODE_PARAGRAPH, BREAK_CODE_LENGTH, 1, 1},
};

// One pass of the chain at a '/'. Leaves the character to draw in hand;
// false when the codes use up the text. A break code cut off by the end of
// the text still moves the pen, though nothing follows it.
bool apply_codes(Pen &pen)
{
    for (const InlineCode &code : INLINE_CODES) {
        if (pen.c != CODE_START || byte_at(pen.text, pen.i + 1) != code.letter)
            continue;
        pen.i += code.length;
        if (code.lines > 0)
            break_line(pen, code.lines * pen.font.cell_height + code.half_lines * (pen.font.cell_height / 2));
        if (pen.i >= pen.text.size())
            return false;
        pen.c = byte_at(pen.text, pen.i);
    }
    return true;
}

// Copies the whole cell of glyph `c` to the pen, leaving out pure magenta.
void draw_glyph(const Pen &pen)
{
    int w = pen.font.cell_width;
    int h = pen.font.cell_height;
    masked_blit(pen.font.sheet, back_buffer, w * (pen.c % SHEET_GRID + 1), h + (pen.c / SHEET_GRID) * (h + 1) + 1,
                pen.x, pen.y, w, h);
}

}  // namespace

int draw_text(int font, int x, int y, const std::string &text, int wrap_x, int count)
{
    if (font < 0 || font >= MAX_FONTS || !font_table[font].sheet)
        return 0;
    // A count beyond the text draws the whole text.
    size_t n = text.size();
    if (count >= 0 && static_cast<size_t>(count) < n)
        n = static_cast<size_t>(count);
    if (n == 0)
        return 0;

    Pen pen = {font_table[font], text, x, x, y, 0, 0};
    // The count is checked only here, so a code begun within it is carried
    // out whole and the character after it is drawn in the same step.
    do {
        pen.c = byte_at(text, pen.i);
        if (!wrap_at_space(pen, wrap_x) || !apply_codes(pen))
            return 0;
        draw_glyph(pen);
        pen.x += pen.font.widths[pen.c];
        pen.i++;
    } while (pen.i < n);
    return 0;
}

int draw_text_centered(int font, int x, int y, const std::string &text, int count)
{
    // The whole text's width, so a text being revealed does not move.
    int32_t width = text_width(font, text);
    return draw_text(font, x - width / 2, y, text, NO_WRAP, count);
}
