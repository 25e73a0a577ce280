// Label table: placing, clearing, revealing and drawing labels.
#include "text/labels.h"

#include <cstddef>

#include "text/text_draw.h"  // draw_text, draw_text_centered

Label label_table[MAX_LABELS];

namespace {

// Steps of 2 or more reveal that many characters a frame; 1, 0 and the
// negative (slow) steps reveal one.
constexpr int32_t FIRST_MULTI_STEP = 2;

// One frame of a label's reveal. A negative step leaves delay at -k after
// each new character, so the next one comes k + 1 frames later.
void advance_reveal(Label &label)
{
    size_t length = label.text.size();
    if (label.shown < length) {
        if (label.delay < 0) {
            label.delay++;
        } else {
            label.shown += label.reveal_step >= FIRST_MULTI_STEP ? static_cast<uint32_t>(label.reveal_step) : 1;
            label.delay = label.reveal_step;
        }
    } else if (label.delay < 0) {
        label.delay++;
    }
    if (label.shown > length)
        label.shown = static_cast<uint32_t>(length);
}

}  // namespace

int set_label(int slot, int x, int y, const std::string &text, int font, int wrap_x, int alignment,
              int reveal_step)
{
    if (slot < 0 || slot >= MAX_LABELS)
        return 0;
    Label &label = label_table[slot];
    label.active = true;
    label.x = x;
    label.y = y;
    label.text = text;
    label.font = font;
    label.wrap_x = wrap_x;
    label.alignment = alignment;
    label.reveal_step = reveal_step;
    label.delay = 0;
    label.shown = reveal_step == SHOW_AT_ONCE ? static_cast<uint32_t>(text.size()) : 0;
    return 0;
}

int clear_labels()
{
    // Text and numbers stay until the slot is set again.
    for (Label &label : label_table)
        label.active = false;
    return 0;
}

void draw_labels()
{
    // Slot order: a higher slot is drawn over a lower one.
    for (Label &label : label_table) {
        if (!label.active)
            continue;
        advance_reveal(label);
        int count = static_cast<int>(label.shown);
        if (label.alignment == ALIGN_LEFT)
            draw_text(label.font, label.x, label.y, label.text, label.wrap_x, count);
        else if (label.alignment == ALIGN_CENTRE)
            draw_text_centered(label.font, label.x, label.y, label.text, count);
    }
}
